// The end boundaries where the blends of two edges of one cube corner meet
// beside the third, unblended edge: the four edges round one face of the
// 10 mm cube blended by rolling balls of 1 mm, so that each corner of the
// face has two blended edges and one unblended edge. The two blends at a
// corner are equal cylinders whose axes meet at right angles; they meet in
// two ellipses that cross where the blends touch the face, and the end
// boundary between them runs along one of them from that touching point
// down to the unblended edge.
#include "kernel/blend/ble.h"

#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "kernel/check/tch.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

double mitre_gap(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

class BlendMitre : public BlendCube {
protected:
    BODY_s* cube() const { return reinterpret_cast<BODY_s*>(body); }

    static void blend_request(EDGE_s* edge, double range)
    {
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_exact_rb, range));
    }

    // The four edges round the face.
    std::vector<EDGE_s*> edges_round(FACE_s* face) const
    {
        std::vector<EDGE_s*> out;
        for (EDGE_s* e : edges)
            if (BLE__he_face(e->halfedge) == face || BLE__he_face(e->halfedge->other) == face) out.push_back(e);
        return out;
    }
};

// What the sheet phase met: the pieces of the end boundaries that run
// across a neighbouring blend, with the halfedge each names as the blend on
// its other side, and the answer of the sheet phase itself.
struct mitre_crossing {
    HALFEDGE_s* he;
    node* other;
};
std::vector<HALFEDGE_s*> mitre_blended_hes;
std::vector<mitre_crossing> mitre_crossings;
int mitre_sheets_answer = 0;
int mitre_ends_checked = 0;

void mitre_watch_start(const std::vector<EDGE_s*>& round)
{
    mitre_blended_hes.clear();
    mitre_crossings.clear();
    mitre_sheets_answer = 0;
    mitre_ends_checked = 0;
    for (EDGE_s* e : round) {
        mitre_blended_hes.push_back(e->halfedge);
        mitre_blended_hes.push_back(e->halfedge->other);
    }
}

// Each end of each blend is such a corner: the blend record of every
// halfedge of the four edges ends in an end boundary on the two blends.
void mitre_check_end_of(HALFEDGE_s* h)
{
    constexpr double range = 0.001;
    BLE_he_data* record = BLE__he_record(h);
    if (record == nullptr) return;
    BLE_segment* seg = record->last;
    ASSERT_NE(seg, nullptr);
    ASSERT_NE(seg->other, nullptr);
    ASSERT_NE(seg->febb, nullptr);
    ASSERT_NE(seg->febb->first, nullptr);
    ASSERT_NE(seg->fbb, nullptr);
    ASSERT_NE(seg->fbb->last, nullptr);
    ASSERT_NE(seg->other->fbb, nullptr);
    ASSERT_NE(seg->other->fbb->first, nullptr);
    SCOPED_TRACE(testing::Message() << "halfedge " << mitre_ends_checked);
    const double tol = 10 * RES_linear();

    // The chain runs from the end of the segment's fbb to the start
    // of its partner's, each interval starting where the last ended.
    const BLE_interval* first = seg->febb->first;
    EXPECT_LT(mitre_gap(first->start.pvec, seg->fbb->last->end.pvec), tol);
    const BLE_interval* last = first;
    int n = 0;
    for (const BLE_interval* i = first; i != nullptr && n < 20; i = i->next, ++n) {
        if (i != first) {
            EXPECT_LT(mitre_gap(i->start.pvec, i->previous->end.pvec), tol);
        }
        last = i;
    }
    EXPECT_LT(mitre_gap(last->end.pvec, seg->other->fbb->first->start.pvec), tol);

    // One interval crosses the blends, from the point where both
    // touch the face to the point on the unblended edge, one blend
    // range off each of the two other faces; along the short arc of
    // the ellipse, whose middle lies between its ends.
    const BLE_interval* across = nullptr;
    n = 0;
    for (const BLE_interval* i = first; i != nullptr && n < 20; i = i->next, ++n)
        if (i->type == BLE_in_blend && i->start.curve != nullptr) across = i;
    ASSERT_NE(across, nullptr);
    EXPECT_GT(mitre_gap(across->start.pvec, across->end.pvec), range);
    node* blend = nullptr;
    bool concave = false;
    ASSERT_TRUE(BLE__extract_blended_edge(&blend, &concave, seg, false));
    ASSERT_NE(blend, nullptr);
    BLE_cvec a = across->start, b = across->end;
    cvec middle{};
    ASSERT_NE(QCU_mid_cvec(&middle, &a, &b, 2), 4);
    svec found{};
    EXPECT_TRUE(COI_pvec_surface_apprx(&found, middle.pvec, blend, tol, false));
    for (double vector::*axis : {&vector::x, &vector::y, &vector::z}) {
        const double lo = std::min(a.pvec.*axis, b.pvec.*axis), hi = std::max(a.pvec.*axis, b.pvec.*axis);
        EXPECT_GE(middle.pvec.*axis, lo - tol);
        EXPECT_LE(middle.pvec.*axis, hi + tol);
    }
    ++mitre_ends_checked;
}

// The end boundaries, looked at when the sheet phase starts: every block
// is made then and the blend records are still whole.
void mitre_check_ends()
{
    for (HALFEDGE_s* h : mitre_blended_hes) mitre_check_end_of(h);
}

int mitre_sheets_watch(LIST_s** shells, LIST_s** faces, LIST_s* face_pairs, BODY_s* body)
{
    for (HALFEDGE_s* h : mitre_blended_hes) {
        BLE_he_data* record = BLE__he_record(h);
        if (record == nullptr || record->last == nullptr || record->last->ebb == nullptr) continue;
        int n = 0;
        for (BLE_interval* i = record->last->ebb->first; i != nullptr && n < 20; i = i->next, ++n)
            if (i->type == BLE_in_blend) mitre_crossings.push_back({h, i->other});
    }
    mitre_check_ends();
    mitre_sheets_answer = BLE_make_sheets(shells, faces, face_pairs, body);
    return mitre_sheets_answer;
}

class mitre_hooks_guard {
public:
    explicit mitre_hooks_guard(BLE_fix_hooks hooks) : previous_(BLE_set_fix_hooks(hooks)) {}
    ~mitre_hooks_guard() { BLE_set_fix_hooks(previous_); }
    mitre_hooks_guard(const mitre_hooks_guard&) = delete;
    mitre_hooks_guard& operator=(const mitre_hooks_guard&) = delete;

private:
    BLE_fix_hooks previous_;
};

TEST_F(BlendMitre, TheEndBetweenTwoBlendsOfOneCornerRunsOnBothFromTheTouchingPointToTheUnblendedEdge)
{
    constexpr double range = 0.001;
    FACE_s* face = faces[0];
    const std::vector<EDGE_s*> round = edges_round(face);
    ASSERT_EQ(round.size(), 4u);
    struct edge_line {
        vector point, direction;
    };
    std::vector<edge_line> lines;
    for (EDGE_s* e : round) {
        blend_request(e, range);
        const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
        lines.push_back({a, (1.0 / mitre_gap(a, b)) * (b - a)});
    }
    mitre_watch_start(round);

    BLE_fix_hooks hooks{};
    hooks.make_sheets = mitre_sheets_watch;
    mitre_hooks_guard guard(hooks);
    LIST_s *blend_faces = nullptr, *sides = nullptr, *origins = nullptr, *coded = nullptr;
    EDGE_s* failing = nullptr;
    bool returned = false, result = false;
    ERR_protect(
        [&] {
            result = BLE_fix_blends(&blend_faces, &sides, &origins, &coded, &failing, cube(), nullptr);
            returned = true;
            return 0;
        },
        [&](const ERR_record&) { return 0; });
    EXPECT_EQ(mitre_ends_checked, 8) << "both ends of the four blends";
    ASSERT_TRUE(returned);
    EXPECT_TRUE(result);
    EXPECT_EQ(failing, nullptr);
    EXPECT_EQ(LIS_length(coded), 0) << "no request fails at the corners";
    if (!result) return;

    // The finished body: four blend faces, sound, each vertex of a blend
    // face one blend range off the line of the edge it rounds (the touching
    // points on the blended faces, and the points on the unblended edges).
    ASSERT_EQ(LIS_length(blend_faces), 4);
    EXPECT_TRUE(TOP_check_body(cube()).empty());
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(cube()), false, false), 0);
    const double tol = 10 * RES_linear();
    for (int k = 1; k <= 4; ++k) {
        auto* blend_face = reinterpret_cast<FACE_s*>(LIS_pointer_at(blend_faces, k));
        ASSERT_NE(blend_face, nullptr);
        EXPECT_NE(blend_face->surface, nullptr);
        int seen = 0;
        for (LOOP_s* l = blend_face->loop; l != nullptr && seen < 100; l = l->next)
            for (HALFEDGE_s* h : BLE__loop_halfedges(l)) {
                if (h->vertex == nullptr || ++seen > 100) continue;
                const vector p = h->vertex->point->pvec;
                double nearest = 1.0;
                for (const edge_line& line : lines) {
                    const vector c = cross(p - line.point, line.direction);
                    nearest = std::min(nearest, std::sqrt(dot(c, c)));
                }
                EXPECT_NEAR(nearest, range, tol) << "blend face " << k << " vertex " << p.x << " " << p.y << " " << p.z;
            }
        EXPECT_GE(seen, 4);
    }
}

// The piece of an end boundary that runs across the neighbouring blend names
// that blend's halfedge, and the neighbour's end boundary holds the same
// piece naming this one back: the sheet phase walks from one blend face to
// the next through these names and cannot close the sheet without them.
TEST_F(BlendMitre, TheEndPieceAcrossTheNeighbourNamesTheNeighbourAndTheSheetsAreMade)
{
    constexpr double range = 0.001;
    const std::vector<EDGE_s*> round = edges_round(faces[0]);
    ASSERT_EQ(round.size(), 4u);
    for (EDGE_s* e : round) blend_request(e, range);
    mitre_watch_start(round);

    BLE_fix_hooks hooks{};
    hooks.make_sheets = mitre_sheets_watch;
    mitre_hooks_guard guard(hooks);
    LIST_s *blend_faces = nullptr, *sides = nullptr, *origins = nullptr, *coded = nullptr;
    EDGE_s* failing = nullptr;
    ERR_protect(
        [&] {
            BLE_fix_blends(&blend_faces, &sides, &origins, &coded, &failing, cube(), nullptr);
            return 0;
        },
        [&](const ERR_record&) { return 0; });

    EXPECT_EQ(mitre_sheets_answer, 1) << "the sheets close";
    // One crossing piece at each end of each blend: two per halfedge record
    // pair, eight in all.
    EXPECT_EQ(mitre_crossings.size(), 8u);
    for (const mitre_crossing& c : mitre_crossings) {
        auto* other = reinterpret_cast<HALFEDGE_s*>(c.other);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(std::find(mitre_blended_hes.begin(), mitre_blended_hes.end(), other), mitre_blended_hes.end());
        EXPECT_NE(other->edge, c.he->edge) << "the neighbour is another blend";
        const bool named_back = std::any_of(mitre_crossings.begin(), mitre_crossings.end(), [&](const mitre_crossing& d) {
            return d.he == other && d.other == reinterpret_cast<node*>(c.he);
        });
        EXPECT_TRUE(named_back);
    }
}

}  // namespace
