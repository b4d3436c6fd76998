// Conversion of the blend data of older files (file label "MOD_RCV_BLEND"):
// the limits of old rolling-ball blend surfaces, the two ranges of old
// blend attributes (made offsets along the faces' normals), and the
// attributes of "ZEL/RADA_BLEND" and "ZEL/RADA_BLEND_V5" made into
// attributes of "ZEL/RADA_BLEND_V9".
//
// Invariants:
//  - every node is logged before it changes;
//  - an attribute whose fields do not hold the values a conversion reads is
//    left as it is, with a warning naming it; warnings (class 5) return;
//  - a part's chain of one definition is read forwards, watched for a loop
//    (a loop is a corrupt file), before any attribute of it changes;
//  - "BAD blend data $node" is the only report here that unwinds, besides
//    the corrupt file.
#include "kernel/transfer/mod.h"
#include "kernel/transfer/ds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_RCV_BLEND";

constexpr int blend_type_id = 8002;
constexpr int blend_v5_type_id = 8018;
constexpr int blend_v9_type_id = 8022;

// The attributes of one definition on a body, in chain order: the chain
// headed by the first entry of the body's `attribute_chains` whose
// definition equals `definition`. Read forwards through `next_of_type`; a
// chain that comes back on itself is a corrupt file.
std::vector<ATTRIBUTE_s*> attributes_of_definition(BODY_s* body, const ATTRIB_DEF_s* definition, const char* routine)
{
    std::vector<ATTRIBUTE_s*> out;
    LIST_s* chains = body->attribute_chains;
    if (chains == nullptr || definition == nullptr) return out;
    ATTRIBUTE_s* head = nullptr;
    for (int i = 1; i <= chains->list_length && head == nullptr; ++i) {
        node* entry = LIS_pointer_at(chains, i);
        if (entry == nullptr || type_of(entry) != ATTRIBUTE_nt) continue;
        auto* first = reinterpret_cast<ATTRIBUTE_s*>(entry);
        if (first->definition != nullptr && ASS_attdefs_equal(first->definition, definition)) head = first;
    }
    UTL_loop_watch<ATTRIBUTE_s> watch(nullptr);
    for (ATTRIBUTE_s* a = head; a != nullptr; a = a->next_of_type) {
        if (watch.meets(a))
            ERR_report("MOD", file_label, routine, ERR_exception, DS_code_corrupt,
                       "corrupt file: the blend attributes of $node loop", as_node(body));
        out.push_back(a);
    }
    return out;
}

template <class T>
std::vector<T> field_values(const ATTRIBUTE_s* attribute, int field)
{
    std::vector<T> values(static_cast<std::size_t>(ASS_field_length(attribute, field)));
    if (!values.empty()) {
        int count = 0;
        ASS_read_field(&count, attribute, field, values.data());
    }
    return values;
}

constexpr const char* attributes_routine = "MOD__convert_blend_attributes";
constexpr const char* ranges_routine = "MOD__rcv_convert_blend_ranges";

void not_converted(ATTRIBUTE_s* attribute, const char* why, const char* routine = attributes_routine)
{
    ERR_report("MOD", file_label, routine, ERR_warning, 0,
               "blend attribute $node not converted: $s", as_node(attribute), why);
}

// The integer part of x plus one, when x is a real number whose integer
// part plus one is an int.
bool truncated_plus_one(double x, int* out)
{
    if (!std::isfinite(x)) return false;
    const double t = std::trunc(x) + 1.0;
    if (t < static_cast<double>(std::numeric_limits<int>::min()) ||
        t > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    *out = static_cast<int>(t);
    return true;
}

// The code of the last integer of a V5 attribute as files from version
// 6.0.190 on write it: 1 stays 1; any other value becomes flag bits, 1
// always, 2 when negative, 4 when divisible by 3, 8 by 5, 16 when even.
int recoded(int c)
{
    if (c == 1) return 1;
    int bits = 1;
    if (c < 0) bits |= 2;
    if (c % 3 == 0) bits |= 4;
    if (c % 5 == 0) bits |= 8;
    if (c % 2 == 0) bits |= 16;
    return bits;
}

// The edges of a body by node id, the first of each id in the order the
// body's edges are searched (its own chain, then each shell's); made on
// first use, once per body.
class edges_by_id {
public:
    explicit edges_by_id(BODY_s* body) : body_(body) {}
    EDGE_s* find(int id)
    {
        if (!made_) {
            for (EDGE_s* e : edges_of(body_)) edges_.emplace(e->node_id, e);
            made_ = true;
        }
        const auto found = edges_.find(id);
        return found == edges_.end() ? nullptr : found->second;
    }

private:
    BODY_s* body_;
    bool made_ = false;
    std::unordered_map<int, EDGE_s*> edges_;
};

// A new V9 attribute attached to the old one's owner, or null (with a
// warning) when the owner refuses it.
ATTRIBUTE_s* attached_v9(ATTRIBUTE_s* old, ATTRIB_DEF_s* v9)
{
    ATTRIBUTE_s* b = ASS_make_attrib(v9);
    if (old->owner == nullptr || ASS_attach_attrib(old->owner, b) != MOD_done) {
        ASS_delete_attrib(b);
        not_converted(old, "its owner takes no ZEL/RADA_BLEND_V9 attribute");
        return nullptr;
    }
    return b;
}

void copy_field(ATTRIBUTE_s* to, const ATTRIBUTE_s* from, int field, int field_type)
{
    if (ASS_field_type(from, field) != field_type || ASS_field_type(to, field) != field_type) return;
    int count = 0;
    const void* values = ASS_read_field(&count, from, field, nullptr);
    if (count == 0 || values == nullptr) return;
    if (field_type == ASS_real_field) {
        const auto reals = field_values<double>(from, field);
        ASS_set_field(to, field, static_cast<int>(reals.size()), reals.data());
    } else {
        const auto vectors = field_values<vector>(from, field);
        ASS_set_field(to, field, static_cast<int>(vectors.size()), vectors.data());
    }
}

void convert_v5(ATTRIBUTE_s* a, ATTRIB_DEF_s* v9, bool old_coding, edges_by_id& edges)
{
    const auto reals = field_values<double>(a, 0);
    const auto ints = field_values<int>(a, 1);
    if (reals.size() < 8) return not_converted(a, "field 0 holds fewer than 8 reals");
    if (ints.size() < 5) return not_converted(a, "field 1 holds fewer than 5 integers");
    ATTRIBUTE_s* b = attached_v9(a, v9);
    if (b == nullptr) return;
    ASS_set_field(b, 0, 8, reals.data());
    int i[5] = {ints[0], ints[1], ints[2], ints[3], ints[4]};
    int edge_id = 0;
    if (i[0] == 6 && i[3] != 0) {
        // |INT_MIN| has no int; no edge carries such an id anyway.
        edge_id = i[3] == std::numeric_limits<int>::min() ? 0 : std::abs(i[3]);
        i[3] = i[3] > 0 ? 1 : -1;
    } else {
        i[3] = 0;
    }
    if (old_coding) i[4] = recoded(i[4]);
    ASS_set_field(b, 1, 5, i);
    copy_field(b, a, 2, ASS_real_field);
    copy_field(b, a, 3, ASS_vector_field);
    if (edge_id != 0)
        if (EDGE_s* e = edges.find(edge_id); e != nullptr) {
            const tag t = DS_tag_of_node(e);
            ASS_set_field(b, 4, 1, &t);
        }
    ASS_delete_attrib(a);
}

void convert_old(ATTRIBUTE_s* a, ATTRIB_DEF_s* v9)
{
    const auto r = field_values<double>(a, 0);
    const auto ints = field_values<int>(a, 1);
    double reals[8];
    int i[5];
    bool with_values = true;
    if (r.size() == 7) {
        if (ints.empty()) return not_converted(a, "field 1 holds no integer");
        int first = 0;
        if (!truncated_plus_one(r[5], &first)) return not_converted(a, "its sixth real is no integer");
        const double converted[8] = {r[0], r[0], r[1], r[1], 0, r[6], 1, 1};
        std::copy(converted, converted + 8, reals);
        const int g = ints[0];
        const int coded[5] = {first, g > 0 ? 1 : 0, g, 0, 1};
        std::copy(coded, coded + 5, i);
    } else if (r.size() == 5) {
        if (ints.size() < 2) return not_converted(a, "field 1 holds fewer than 2 integers");
        const double converted[8] = {r[0], r[0], r[1], r[1], 0, r[4], 1, 1};
        std::copy(converted, converted + 8, reals);
        const int k = ints[1] > 0 ? 1 : 0;
        const int coded[5] = {ints[0], k, k, 0, 1};
        std::copy(coded, coded + 5, i);
    } else {
        with_values = false;
    }
    ATTRIBUTE_s* b = attached_v9(a, v9);
    if (b == nullptr) return;
    if (r.size() == 7)
        ERR_report("MOD", file_label, attributes_routine, ERR_warning, 0, "Converting really old blend attribute");
    if (with_values) {
        ASS_set_field(b, 0, 8, reals);
        ASS_set_field(b, 1, 5, i);
    }
    ASS_delete_attrib(a);
}

// The unit normal of the surface at q, or false.
bool unit_normal(vector* n, svec q)
{
    return QSU_normal(n, &q, true) == 0;
}

// The two ranges of an old blend attribute on `owner` as offsets measured
// along the faces' normals; (r1, r2) whenever they cannot be found.
void get_new_ranges(double out[2], node* owner, double r1, double r2)
{
    out[0] = r1;
    out[1] = r2;
    if (owner == nullptr || type_of(owner) != EDGE_nt) {
        ERR_report("MOD", file_label, "get_new_ranges", ERR_warning, 0, "blend attribute not owned by edge");
        return;
    }
    auto* edge = reinterpret_cast<EDGE_s*>(owner);
    HALFEDGE_s* h = edge->halfedge;
    HALFEDGE_s* other = h == nullptr ? nullptr : h->other;
    FACE_s* f1 = h != nullptr && h->loop != nullptr ? h->loop->face : nullptr;
    FACE_s* f2 = other != nullptr && other->loop != nullptr ? other->loop->face : nullptr;
    if (f1 == nullptr || f2 == nullptr || f1->surface == nullptr || f2->surface == nullptr) {
        ERR_report("MOD", file_label, "get_new_ranges", ERR_warning, 0, "cannot find underlying surface geometry");
        return;
    }
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    vector p;
    if (h->vertex != nullptr && h->vertex->point != nullptr) {
        p = h->vertex->point->pvec;
    } else {
        if (edge->curve == nullptr) return;
        cvec any;
        QCU_any_cvec(&any, edge->curve);
        p = any.pvec;
    }
    const bool reversed1 = f1->sense == '-';
    const bool reversed2 = f2->sense == '-';
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve curve = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
    convexity_piece piece{curve, 0, nullptr};
    bool start_tangent = false, end_tangent = false;
    const int c = QCS_convexity(&start_tangent, &end_tangent, &piece, s1, reversed1, s2, reversed2, curve.start,
                                curve.end, nullptr, NULL_DOUBLE, false);
    for (convexity_piece* x = piece.next; x != nullptr;) {
        convexity_piece* next = x->next;
        DS_free(const_cast<cvec*>(x->curve.start));
        DS_free(const_cast<cvec*>(x->curve.end));
        DS_free(x);
        x = next;
    }
    if (c != 0 && c != 1) return;
    const bool convex_flag = c == 1;
    const double o1 = convex_flag == reversed1 ? -r1 : r1;
    const double o2 = convex_flag == reversed2 ? -r2 : r2;
    node* offset1 = as_node(GDS_create_offset_surf(s1, o1, reinterpret_cast<LINE_s*>(s1)->sense, DS_temporary));
    node* offset2 = as_node(GDS_create_offset_surf(s2, o2, reinterpret_cast<LINE_s*>(s2)->sense, DS_temporary));
    struct freed_offsets {
        node* a;
        node* b;
        ~freed_offsets()
        {
            DS_free(a);
            DS_free(b);
        }
    } guard{offset1, offset2};

    REL_two_su_est_s first{}, second{};
    REL_est_parms_on_surface(&first.first, s1, p, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&first.second, offset2, p, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&second.first, s2, p, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&second.second, offset1, p, 0, NULL_DOUBLE);
    svec q1{}, q1_offset{}, q2{}, q2_offset{};
    int status1 = -1, status2 = -1;
    if (!REL_to_two_surfaces(&q1, &q1_offset, &status1, REL_orthogonal, &first) || status1 != 0) return;
    if (!REL_to_two_surfaces(&q2, &q2_offset, &status2, REL_orthogonal, &second) || status2 != 0) return;
    vector n1, n2;
    if (!unit_normal(&n1, q1) || !unit_normal(&n2, q2)) return;
    if (convex_flag == reversed1) n1 = -n1;
    if (convex_flag == reversed2) n2 = -n2;
    const vector d = q1.pvec - q2.pvec;
    const double e = dot(d, n1);
    const double f = dot(n1, n2);
    const double g = dot(d, n2);
    const double denominator = 1.0 - f * f;
    // Faces whose normals are (nearly) parallel give no ranges: the
    // equations have no single answer there.
    if (!(denominator > RES_angular_squared())) return;
    out[0] = -(e - f * g) / denominator;
    out[1] = (g - f * e) / denominator;
}

void convert_ranges(const std::vector<ATTRIBUTE_s*>& chain, bool both_pairs)
{
    for (ATTRIBUTE_s* a : chain) {
        const auto ints = field_values<int>(a, 1);
        if (ints.empty() || ints[0] != 4) continue;
        auto reals = field_values<double>(a, 0);
        if (reals.size() < 2) {
            not_converted(a, "field 0 holds fewer than 2 reals", ranges_routine);
            continue;
        }
        if (both_pairs && reals.size() < 4) {
            not_converted(a, "field 0 holds fewer than 4 reals", ranges_routine);
            continue;
        }
        double ranges[2];
        get_new_ranges(ranges, a->owner, reals[0], reals[1]);
        if (both_pairs) {
            reals[0] = reals[1] = ranges[0];
            reals[2] = reals[3] = ranges[1];
        } else {
            reals[0] = ranges[0];
            reals[1] = ranges[1];
        }
        ASS_set_field(a, 0, static_cast<int>(reals.size()), reals.data());
    }
}

// The limits of a rolling-ball blend on an elliptic spine, from a new blend
// surface made on its two sides.
void update_blend_limits(BLENDED_EDGE_s* blend)
{
    if (blend->spine == nullptr || type_of(blend->spine) != ELLIPSE_nt) return;
    auto* face = reinterpret_cast<FACE_s*>(blend->owner);
    LOOP_s* loop = face->loop;
    HALFEDGE_s* first = loop == nullptr ? nullptr : loop->halfedge;
    vector help = null_vector;
    if (first != nullptr) {
        bool sense = true;
        cvec start{}, end{};
        const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &start, &end, first, true);
        cvec middle{};
        if (QCU_mid_cvec(&middle, const_cast<cvec*>(curve.start), const_cast<cvec*>(curve.end), 0) == 0)
            help = middle.pvec;
    }
    box guide = null_box;
    BOX_topol_item(&guide, as_node(face), 0);

    GDS_blend_side sides[2];
    MOD__blend_side(&sides[0], blend, true);
    MOD__blend_side(&sides[1], blend, false);
    CNS_blend_sides pair{{&sides[0], &sides[1]}, {nullptr, nullptr}};
    const vector side_points[2] = {null_vector, null_vector};
    const box side_boxes[2] = {null_box, null_box};
    int status = 1;
    node* made = CNS_blended_edge(&status, &pair, help, side_points, &guide, side_boxes, DS_temporary, null_vector,
                                  null_vector);
    if (status != 0 || made == nullptr) {
        if (made != nullptr) GDS_delete_node(made);
        ERR_report("MOD", file_label, "update_blend_limits", ERR_severe, 0, "BAD blend data $node", as_node(blend));
    }
    if (type_of(made) == BLENDED_EDGE_nt) {
        auto* fresh = reinterpret_cast<BLENDED_EDGE_s*>(made);
        if (fresh->start != nullptr) {
            const int permanence = DS_node_permanence(blend);
            LIMIT_s* start = fresh->start == nullptr ? nullptr
                                                     : reinterpret_cast<LIMIT_s*>(DS_copy_node(as_node(fresh->start), permanence));
            LIMIT_s* end = fresh->end == nullptr ? nullptr
                                                 : reinterpret_cast<LIMIT_s*>(DS_copy_node(as_node(fresh->end), permanence));
            logged(blend);
            if (blend->start != nullptr) DS_free(as_node(blend->start));
            if (blend->end != nullptr) DS_free(as_node(blend->end));
            blend->start = start;
            blend->end = end;
        }
    }
    GDS_delete_node(made);
}

}  // namespace

void MOD__blend_side(GDS_blend_side* out, const BLENDED_EDGE_s* blend, bool first_side)
{
    const int k = first_side ? 0 : 1;
    out->surface = blend->surface[k];
    out->range = blend->range[k];
    out->thumb_weight = blend->thumb_weight[k];
    out->blend_type = blend->blend_type;
}

void MOD__rcv_convert_blend_limits(BODY_s* body)
{
    for (node* s : geometry_chain(body->boundary_surface)) {
        if (type_of(s) != BLENDED_EDGE_nt) continue;
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
        if (blend->blend_type != 'R' || blend->owner == nullptr || type_of(blend->owner) != FACE_nt) continue;
        update_blend_limits(blend);
    }
}

void MOD__rcv_convert_blend_ranges(BODY_s* body)
{
    if (body->attribute_chains == nullptr) return;
    convert_ranges(attributes_of_definition(body, ASS_find_attdef_by_type(blend_v5_type_id), ranges_routine), true);
    convert_ranges(attributes_of_definition(body, ASS_find_attdef_by_type(blend_type_id), ranges_routine), false);
}

void MOD__convert_blend_attributes(BODY_s* body, bool old_coding)
{
    ATTRIB_DEF_s* v9 = ASS_find_attdef_by_type(blend_v9_type_id);
    if (v9 == nullptr) return;
    edges_by_id edges(body);
    const auto v5_chain = attributes_of_definition(body, ASS_find_attdef_by_type(blend_v5_type_id), attributes_routine);
    const auto old_chain = attributes_of_definition(body, ASS_find_attdef_by_type(blend_type_id), attributes_routine);
    for (auto a = v5_chain.rbegin(); a != v5_chain.rend(); ++a) convert_v5(*a, v9, old_coding, edges);
    for (auto a = old_chain.rbegin(); a != old_chain.rend(); ++a) convert_old(*a, v9);
}
