// The blend fix driver on the 10 mm cube: which requests it passes over,
// the codes it records itself, that request failures answer true with the
// failing edge, how a phase's error is caught or raised again, and that an
// outer call never hands back a body in manifold form. Phases are stood in
// for through the fix's hooks where the driver's own decision is under
// test; elsewhere a phase's failure fails the case.
#include "kernel/blend/ble.h"

#include "kernel/check/tch.h"

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/body_measure.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// The hooks for one test, put back on every way out.
class fix_hooks_for_test {
public:
    explicit fix_hooks_for_test(BLE_fix_hooks hooks) : previous_(BLE_set_fix_hooks(hooks)) {}
    ~fix_hooks_for_test() { BLE_set_fix_hooks(previous_); }
    fix_hooks_for_test(const fix_hooks_for_test&) = delete;
    fix_hooks_for_test& operator=(const fix_hooks_for_test&) = delete;

private:
    BLE_fix_hooks previous_;
};

int sheets_none_needed(LIST_s**, LIST_s**, LIST_s*, BODY_s*) { return 2; }

// Erasing as the fix runs it, counting the loops it keeps.
int fix_kept_loops = 0;
bool erase_counting_kept_loops(LIST_s* slit, LIST_s* transfers, LIST_s* twinned, bool transfer_loops)
{
    const bool erased = BLE__erase(slit, transfers, twinned, transfer_loops);
    fix_kept_loops = LIS_length(transfers);
    return erased;
}
int sheets_made(LIST_s**, LIST_s**, LIST_s*, BODY_s*) { return 1; }

thread_local int fix_test_imprints = 0;

int imprint_counted(LIST_s*, BODY_s*, LIST_s*, LIST_s*)
{
    ++fix_test_imprints;
    return 1;
}
int imprint_raising_151(LIST_s*, BODY_s*, LIST_s*, LIST_s*)
{
    ERR_report("BLE", "BLE_IMPRINT", "BLE__imprint", ERR_severe, 151, "imprint failed");
    return 2;
}
int imprint_raising_other(LIST_s*, BODY_s*, LIST_s*, LIST_s*)
{
    ERR_report("BLE", "BLE_IMPRINT", "BLE__imprint", ERR_severe, 0, "failed elsewhere");
    return 2;
}

BLE_fix_hooks hooks_of(int (*make_sheets)(LIST_s**, LIST_s**, LIST_s*, BODY_s*),
                       int (*imprint)(LIST_s*, BODY_s*, LIST_s*, LIST_s*))
{
    BLE_fix_hooks hooks{};
    hooks.make_sheets = make_sheets;
    hooks.imprint = imprint;
    return hooks;
}

// Twinning that yields one blend face, the face below; the later phases
// find nothing to do.
thread_local FACE_s* fix_test_blend_face = nullptr;

bool twin_one_face(LIST_s** twinned, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s** touched,
                   LIST_s** before, LIST_s** after, LIST_s*, BODY_s*, bool)
{
    for (LIST_s** l : {twinned, touched}) *l = LIS_create(LIS_pointer_type, LIS_temporary);
    for (LIST_s** l : {before, after}) *l = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_pointer(blend_faces, fix_test_blend_face);
    LIS_append_pointer(side_face_lists, LIS_create(LIS_pointer_type, LIS_temporary));
    return true;
}
bool erase_nothing(LIST_s*, LIST_s*, LIST_s*, bool) { return true; }
bool relink_nothing(LIST_s** relinked, BODY_s*, LIST_s*, LIST_s*, bool)
{
    *relinked = LIS_create(LIS_pointer_type, LIS_temporary);
    return true;
}
void no_slivers(LIST_s*, LIST_s*, LIST_s*) {}

// Relinking that notes the flag it was handed (flag byte 3).
thread_local int fix_test_relink_flag = -1;
bool relink_noting_flag(LIST_s** relinked, BODY_s* body, LIST_s* shells, LIST_s* twinned, bool flag)
{
    fix_test_relink_flag = flag ? 1 : 0;
    return relink_nothing(relinked, body, shells, twinned, flag);
}

using fix_outcome = blend_fix_steps::outcome;

class BlendFix : public BlendCube {
protected:
    BODY_s* cube() const { return reinterpret_cast<BODY_s*>(body); }

    fix_outcome fix(const BLE_fix_options* options = nullptr)
    {
        fix_outcome out;
        // Every output gets a value that the fix must overwrite.
        auto* junk = reinterpret_cast<LIST_s*>(&out);
        out.blend_faces = out.side_face_lists = out.origins = out.coded = junk;
        out.failing_edge = reinterpret_cast<EDGE_s*>(&out);
        blend_fix_steps::run_fix(&out, cube(), options);
        return out;
    }

    // Coded-node entries as (code, node) pairs.
    static std::vector<std::pair<int, node*>> entries(LIST_s* coded) { return blend_fix_steps::coded_entries(coded); }

    // A blend request on the edge: the type, the draw flag, and whether the
    // integer field is written at all.
    static void request(EDGE_s* edge, int type, int draw, bool with_integers = true, double range = 0.001)
    {
        const double reals[8] = {range, range, range, range, 0, 0, 1, 1};
        const int integers[5] = {type, draw, 1, 0, 0};
        ASSERT_EQ(blend_fix_steps::attach_request(edge, reals, with_integers ? integers : nullptr), 1);
    }

    static bool has_blend_attribute(EDGE_s* edge)
    {
        return ASS_find_attrib(reinterpret_cast<node*>(edge), BLE_blend_attdef()) != nullptr;
    }

    int face_count() const { return blend_fix_steps::face_count(cube()); }

    // The number of the cube's faces with a surface of each node type.
    std::map<int, int> surface_kinds() const
    {
        std::map<int, int> kinds;
        for (REGION_s* r = cube()->region; r != nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                for (FACE_s* f = sh->face; f != nullptr; f = f->next)
                    if (f->surface != nullptr) ++kinds[DS_node_type(reinterpret_cast<node*>(f->surface))];
        return kinds;
    }

    // The three edges at the cube's first corner blended by 1 mm, the
    // corner given a setback vertex blend of 2 mm in the options (which
    // point into *given); the corner's halfedges in *at_corner. Call under
    // ASSERT_NO_FATAL_FAILURE.
    // The radii of the three rounds (m) and the setback given may be other
    // than these.
    void setback_corner(std::vector<HALFEDGE_s*>* at_corner, std::vector<BLE_vertex_blend_entry>* given,
                        BLE_fix_options* options, const std::array<double, 3>& radii = {0.001, 0.001, 0.001},
                        double setback = 0.002) const
    {
        *at_corner = halfedges_ending_at(vertices[0]);
        ASSERT_EQ(at_corner->size(), 3u);
        given->assign(3, BLE_vertex_blend_entry{});
        for (int i = 0; i < 3; ++i) {
            ASSERT_NO_FATAL_FAILURE(request((*at_corner)[i]->edge, BLE_exact_rb, 1, true, radii[i]));
            (*given)[i] = BLE_vertex_blend_entry{(*at_corner)[i], setback};
        }
        *options = BLE_fix_options{};
        options->n_vertex_blends = 3;
        options->vertex_blends = given->data();
    }
};

TEST_F(BlendFix, NothingToBlendAnswersTrueWithEmptyListsWhateverTheRequestsThatArePassedOver)
{
    fix_hooks_for_test hooks(hooks_of(sheets_none_needed, imprint_counted));
    struct row {
        const char* name;
        int type;
        int draw;
        bool with_integers;
    } rows[] = {
        {"no request at all", -1, 0, false},
        {"a request whose integer field is empty", BLE_exact_rb, 1, false},
        {"a request whose draw flag is clear", BLE_exact_rb, 0, true},
    };
    std::string unbuilt;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.type >= 0) request(edges[0], r.type, r.draw, r.with_integers);
        fix_test_imprints = 0;
        const fix_outcome out = fix();
        if (!out.unbuilt.empty()) {
            // A request passed over still has its blocks built.
            unbuilt = out.unbuilt;
            BLE_delete_blend_attrib(edges[0]);
            continue;
        }
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        EXPECT_EQ(LIS_length(out.blend_faces), 0);
        EXPECT_EQ(LIS_length(out.side_face_lists), 0);
        EXPECT_EQ(LIS_length(out.origins), 0);
        ASSERT_NE(out.coded, nullptr);
        EXPECT_EQ(LIS_length(out.coded), 0);
        EXPECT_EQ(out.failing_edge, nullptr);
        EXPECT_EQ(fix_test_imprints, 0) << "sheet making found nothing: nothing is imprinted";
        EXPECT_EQ(face_count(), 6);
        BLE_delete_blend_attrib(edges[0]);
    }
    ASSERT_FALSE(!unbuilt.empty()) << "the call failed in " << unbuilt;
}

TEST_F(BlendFix, AFailedRequestAnswersTrueWithItsCodeAndTheFailingEdge)
{
    fix_hooks_for_test hooks(hooks_of(sheets_made, imprint_counted));
    struct row {
        const char* name;
        int type;
        bool rubber;
        int code;
    } rows[] = {
        {"a rubber edge", BLE_exact_rb, true, BLE_err_rubber_ed},
        {"an offset request", BLE_offset, false, BLE_err_illegal_blend},
        {"an approximate rolling-ball request", BLE_approx_rb, false, BLE_err_illegal_blend},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EDGE_s* edge = edges[3];
        FACE_s* face = BLE__he_face(edge->halfedge->other);
        node* surface = face->surface;
        if (r.rubber) face->surface = nullptr;
        request(edge, r.type, 1);
        fix_test_imprints = 0;
        const fix_outcome out = fix();
        face->surface = surface;
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result) << "the failure is reported through the coded-node list";
        EXPECT_EQ(out.failing_edge, edge);
        EXPECT_EQ(entries(out.coded), (std::vector<std::pair<int, node*>>{{r.code, nullptr}}));
        EXPECT_EQ(fix_test_imprints, 0) << "nothing is imprinted";
        EXPECT_EQ(LIS_length(out.blend_faces), 0);
        EXPECT_EQ(face_count(), 6);
        BLE_delete_blend_attrib(edge);
    }
}

TEST_F(BlendFix, ABlendModuleErrorIsAnsweredFalseWithTheOutputsWrittenAndTheBodyReverted)
{
    fix_hooks_for_test hooks(hooks_of(sheets_made, imprint_raising_151));
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_FALSE(out.result);
    EXPECT_EQ(LIS_length(out.blend_faces), 0);
    EXPECT_EQ(LIS_length(out.side_face_lists), 0);
    EXPECT_EQ(LIS_length(out.origins), 0);
    ASSERT_NE(out.coded, nullptr);
    EXPECT_EQ(out.coded, BLE_coded_nodes());
    EXPECT_EQ(out.failing_edge, nullptr);
    EXPECT_EQ(face_count(), 6) << "no rubber face of the manifold form is left";
    for (REGION_s* r = cube()->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) EXPECT_NE(f->surface, nullptr);
    EXPECT_TRUE(TOP_check_body(cube()).empty());
}

TEST_F(BlendFix, AnyOtherErrorIsRaisedAgainFromTheFix)
{
    fix_hooks_for_test hooks(hooks_of(sheets_made, imprint_raising_other));
    const fix_outcome out = fix();
    EXPECT_FALSE(out.returned);
    EXPECT_EQ(out.failure.error_class, ERR_resignal);
    EXPECT_STREQ(out.failure.routine, "BLE__fix");
    EXPECT_STREQ(out.failure.file, "BLE_EXTERNAL");
    EXPECT_EQ(out.failure.code, 0);
    EXPECT_EQ(face_count(), 6);
}

TEST_F(BlendFix, AFailedFaceCheckIsACodedFaceUnderFlagByteFourAndAFalseAnswerWithout)
{
    BLE_fix_hooks hooks = hooks_of(sheets_made, imprint_counted);
    hooks.twin = twin_one_face;
    hooks.erase = erase_nothing;
    hooks.relink = relink_nothing;
    hooks.remove_slivers = no_slivers;
    fix_hooks_for_test installed(hooks);
    struct row {
        const char* name;
        unsigned char flags[5];
        bool result;
        bool coded;
    } rows[] = {
        {"self-intersecting surface, byte 4 set", {1, 0, 0, 0, 1}, true, true},
        {"self-intersecting surface, byte 4 clear", {1, 0, 0, 0, 0}, false, false},
        {"surface not checked", {0, 0, 0, 0, 1}, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A face on the unit sphere offset inwards past its centre, whose
        // surface folds over itself; new for each case, as the verdict on
        // a surface is kept.
        node* sphere =
            reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
        auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
        face->surface = reinterpret_cast<node*>(GDS_create_offset_surf(sphere, -(1 + 2e-8), '+', DS_temporary));
        fix_test_blend_face = face;
        BLE_fix_options options{};
        options.flags = r.flags;
        const fix_outcome out = fix(&options);
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_EQ(out.result, r.result);
        // A failure takes back what the fix made and empties the result
        // lists; its code is recorded, with no edge when the face names none.
        ASSERT_EQ(LIS_length(out.blend_faces), r.result ? 1 : 0);
        const auto expected = r.coded    ? std::vector<std::pair<int, node*>>{{49, reinterpret_cast<node*>(face)}}
                              : r.result ? std::vector<std::pair<int, node*>>{}
                                         : std::vector<std::pair<int, node*>>{{49, nullptr}};
        EXPECT_EQ(entries(out.coded), expected);
    }
}

TEST_F(BlendFix, DefaultOptionsTakeTheClashTestsFromTheSessionsLocalCheckingSwitch)
{
    BLE_fix_hooks hooks = hooks_of(sheets_made, imprint_counted);
    hooks.twin = twin_one_face;
    hooks.erase = erase_nothing;
    hooks.relink = relink_noting_flag;
    hooks.remove_slivers = no_slivers;
    fix_hooks_for_test installed(hooks);
    for (const bool local_check : {true, false}) {
        SCOPED_TRACE(local_check ? "local checking on" : "local checking off");
        ASSERT_EQ(MOD_set_local_check_on(local_check), 0);
        // A blend face on a plane clear of the cube: passes every test.
        auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
        face->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        fix_test_blend_face = face;
        fix_test_relink_flag = -1;
        const fix_outcome out = fix(nullptr);
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_EQ(fix_test_relink_flag, local_check ? 1 : 0);
    }
}

TEST_F(BlendFix, ANestedCallAddsToTheOuterCallsCodedNodesAndLeavesTheFaceCheckOut)
{
    fix_hooks_for_test hooks(hooks_of(sheets_made, imprint_counted));
    LIST_s* outer = BLE_start_coded_nodes();
    BLE_add_coded_node(BLE_err_range, nullptr);
    request(edges[2], BLE_offset, 1);
    LIST_s *blend_faces = nullptr, *sides = nullptr, *origins = nullptr, *coded = nullptr;
    EDGE_s* failing = nullptr;
    const unsigned char flags[5] = {0, 0, 0, 0, 0};
    BLE_fix_options options{};
    options.flags = flags;
    const bool result = BLE__fix(&blend_faces, &sides, &origins, &coded, &failing, cube(), true, &options);
    EXPECT_TRUE(result);
    EXPECT_EQ(coded, outer) << "no new coded-node list";
    EXPECT_EQ(entries(coded),
              (std::vector<std::pair<int, node*>>{{BLE_err_range, nullptr}, {BLE_err_illegal_blend, nullptr}}));
    EXPECT_EQ(failing, edges[2]);
}

TEST_F(BlendFix, OneEdgeBlendedGivesOneBlendFaceBetweenItsTwoFaces)
{
    EDGE_s* edge = edges[0];
    FACE_s* f1 = BLE__he_face(edge->halfedge);
    FACE_s* f2 = BLE__he_face(edge->halfedge->other);
    const int edge_tag = DS_tag_of_node(edge);
    request(edge, BLE_exact_rb, 1);
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(LIS_length(out.coded), 0);
    ASSERT_EQ(LIS_length(out.blend_faces), 1);
    EXPECT_EQ(face_count(), 7);
    auto* sides = reinterpret_cast<LIST_s*>(LIS_pointer_at(out.side_face_lists, 1));
    EXPECT_TRUE(LIS_holds_pointer(sides, f1));
    EXPECT_TRUE(LIS_holds_pointer(sides, f2));
    int origin = 0;
    LIS_get_entries(&origin, out.origins, 1, 1);
    EXPECT_EQ(origin, edge_tag);
    blend_fix_steps::expect_checks_pass(cube());
    int n_edges = 0, n_vertices = 0;
    for (EDGE_s* e = cube()->edge; e != nullptr && n_edges < 100; e = e->next) ++n_edges;
    for (VERTEX_s* v = cube()->vertex; v != nullptr && n_vertices < 100; v = v->next) ++n_vertices;
    EXPECT_EQ(n_edges, 15);
    EXPECT_EQ(n_vertices, 10);
}

TEST_F(BlendFix, KeepingLoopsStillGivesOneBlendFaceOnAPlainEdge)
{
    EDGE_s* edge = edges[0];
    request(edge, BLE_exact_rb, 1);
    BLE_fix_options options{};
    options.transfer_loops = 1;
    BLE_fix_hooks hooks{};
    hooks.erase = erase_counting_kept_loops;
    fix_hooks_for_test scope(hooks);
    fix_kept_loops = 0;
    const fix_outcome out = fix(&options);
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    // Every border of the region the blend replaces is a blend boundary:
    // there is no loop to keep.
    EXPECT_EQ(fix_kept_loops, 0);
    ASSERT_EQ(LIS_length(out.blend_faces), 1);
    EXPECT_EQ(face_count(), 7);
    EXPECT_TRUE(TOP_check_body(cube()).empty());
}

TEST_F(BlendFix, CheckEdgeAnswersOneForASoundRequestAndThreeForAFailingOne)
{
    request(edges[0], BLE_exact_rb, 1);
    request(edges[1], BLE_offset, 1);
    LIST_s* coded = nullptr;
    EXPECT_EQ(BLE_check_edge(&coded, edges[1], 1), 3);
    EXPECT_EQ(entries(coded), (std::vector<std::pair<int, node*>>{{BLE_err_illegal_blend, nullptr}}));

    // Checks edges[0] in the mode; the routine of a failure in `unbuilt`.
    std::string unbuilt;
    const auto check_first_edge = [&](int mode) {
        int answer = -1;
        ERR_protect(
            [&] {
                answer = BLE_check_edge(&coded, edges[0], mode);
                return 0;
            },
            [&](const ERR_record&) {
                ERR_record last{};
                ERR_last_error(&last);
                unbuilt = last.routine;
                return 0;
            });
        return answer;
    };
    int answer = check_first_edge(1);
    ASSERT_TRUE(unbuilt.empty()) << unbuilt;
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(LIS_length(coded), 0);

    // Mode 2 also builds the edge's boundary blocks, with a blend far too
    // large for its faces.
    BLE_delete_blend_attrib(edges[1]);
    BLE_delete_blend_attrib(edges[0]);
    request(edges[0], BLE_exact_rb, 1, true, 0.02);
    answer = check_first_edge(2);
    ASSERT_FALSE(!unbuilt.empty()) << "the call failed in " << unbuilt;
    EXPECT_EQ(answer, 3);
    EXPECT_GE(LIS_length(coded), 1);
    for (EDGE_s* e : edges) {
        if (e == edges[0]) continue;
        EXPECT_FALSE(has_blend_attribute(e)) << "attributes added by the check are removed";
    }
}

// The halfedges at a cube corner and what the sheet phase found on them:
// per halfedge, the last segment's blend type, whether it carries a
// B-surface and an fbb, and the distance from the vertex at which the
// segment before it ends.
thread_local std::vector<HALFEDGE_s*> fix_test_corner_hes;
struct corner_piece_seen {
    int type = -1;
    bool patch = false;
    bool fbb = false;
    double cut_at = -1.0;
};
thread_local std::vector<corner_piece_seen> fix_test_corner_seen;

int sheets_noting_corner(LIST_s**, LIST_s**, LIST_s*, BODY_s*)
{
    fix_test_corner_seen.clear();
    for (HALFEDGE_s* h : fix_test_corner_hes) {
        corner_piece_seen seen;
        const BLE_he_data* rec = BLE__he_record(h);
        const BLE_segment* last = rec != nullptr ? rec->last : nullptr;
        if (last != nullptr) {
            seen.type = last->type;
            seen.patch = last->blend != nullptr && DS_node_type(last->blend) == B_SURFACE_nt;
            seen.fbb = last->fbb != nullptr && last->fbb->first != nullptr;
            if (last->previous != nullptr && last->previous->end != nullptr) {
                const vector v = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
                const vector d = last->previous->end->pvec - v;
                seen.cut_at = std::sqrt(dot(d, d));
            }
        }
        fix_test_corner_seen.push_back(seen);
    }
    return 2;
}

// The three edges of a cube corner blended by 1 mm, the corner given a
// setback vertex blend of 2 mm: by the sheet phase every blend stops short
// of the vertex at its section and ends in a patch.
TEST_F(BlendFix, ACornerGivenASetbackVertexBlendEndsEveryBlendInAPatch)
{
    std::vector<BLE_vertex_blend_entry> given;
    BLE_fix_options options{};
    ASSERT_NO_FATAL_FAILURE(setback_corner(&fix_test_corner_hes, &given, &options));
    fix_outcome out;
    {
        fix_hooks_for_test hooks(hooks_of(sheets_noting_corner, nullptr));
        out = fix(&options);
    }
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(LIS_length(out.coded), 0);
    ASSERT_EQ(fix_test_corner_seen.size(), 3u);
    for (const corner_piece_seen& seen : fix_test_corner_seen) {
        EXPECT_EQ(seen.type, BLE_setback);
        EXPECT_TRUE(seen.patch);
        EXPECT_TRUE(seen.fbb);
        // The section lies 2 mm back from the blend's end, which is 1 mm from
        // the vertex, and 1 mm across on the face.
        EXPECT_NEAR(seen.cut_at, std::sqrt(10.0) * 1e-3, 1e-7);
    }
    EXPECT_EQ(face_count(), 6);
    EXPECT_TRUE(TOP_check_body(cube()).empty());
}

TEST_F(BlendFix, ACornerGivenASetbackVertexBlendComesOutASoundSolid)
{
    std::vector<HALFEDGE_s*> at_corner;
    std::vector<BLE_vertex_blend_entry> given;
    BLE_fix_options options{};
    ASSERT_NO_FATAL_FAILURE(setback_corner(&at_corner, &given, &options));
    const fix_outcome out = fix(&options);
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    for (const auto& [code, entity] : entries(out.coded)) ADD_FAILURE() << "coded node " << code;
    EXPECT_TRUE(out.result);
    blend_fix_steps::expect_checks_pass(cube());
    // The six sides, a blend face per edge, a patch where each blend is set
    // back, and the corner cut into one patch per blend round its centre.
    EXPECT_EQ(face_count(), 15);
    std::map<int, int> kinds = surface_kinds();
    EXPECT_EQ(kinds[PLANE_nt], 6);
    EXPECT_EQ(kinds[CYLINDER_nt], 3) << "rolling balls along straight edges of planes";
    EXPECT_EQ(kinds[B_SURFACE_nt], 6) << "three set-back patches and three corner patches";
    EXPECT_EQ(kinds.size(), 3u);
}

// Rounds of 1, 1.5 and 2 mm at the corner, given a setback of 2 or 4 mm
// (the parameter, m).
class BlendFixSetbackOfThreeRadii : public BlendFix, public ::testing::WithParamInterface<double> {};

// Every blend is set back and patched, but the corner face the three
// patches leave cannot be patched: where two set-back patches of different
// radii meet on a side face their twists disagree. The fix answers false
// naming the cause: one coded node, the numerical failure of the blocks
// across the blend ends, on a blended edge at the corner (also the failing
// edge), and the block is as it was.
TEST_P(BlendFixSetbackOfThreeRadii, AnUnpatchableCornerFaceIsACodedNodeOnAnEdgeAtTheCorner)
{
    std::vector<HALFEDGE_s*> at_corner;
    std::vector<BLE_vertex_blend_entry> given;
    BLE_fix_options options{};
    ASSERT_NO_FATAL_FAILURE(setback_corner(&at_corner, &given, &options, {0.001, 0.0015, 0.002}, GetParam()));
    const fix_outcome out = fix(&options);
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    EXPECT_FALSE(out.result);
    const std::vector<std::pair<int, node*>> coded = entries(out.coded);
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0].first, BLE_err_xbb_numerical);
    bool at_the_corner = false;
    for (HALFEDGE_s* h : at_corner) at_the_corner = at_the_corner || coded[0].second == reinterpret_cast<node*>(h->edge);
    EXPECT_TRUE(at_the_corner) << "the coded node is a blended edge at the corner";
    EXPECT_EQ(reinterpret_cast<node*>(out.failing_edge), coded[0].second);
    EXPECT_EQ(face_count(), 6);
    blend_fix_steps::expect_checks_pass(cube());
}

INSTANTIATE_TEST_SUITE_P(Setbacks, BlendFixSetbackOfThreeRadii, ::testing::Values(0.002, 0.004));

}  // namespace

namespace {

// The three edges at one corner of the cube blended by equal rolling balls
// of 1 mm: the three blends meet in a vertex blend face (a sphere of the
// balls' radius), and the body is sound.
TEST_F(BlendFix, TheThreeEdgesAtACornerMeetInAVertexBlendFace)
{
    const std::vector<HALFEDGE_s*> at_corner = halfedges_ending_at(vertices[0]);
    ASSERT_EQ(at_corner.size(), 3u);
    for (HALFEDGE_s* h : at_corner) ASSERT_NO_FATAL_FAILURE(request(h->edge, BLE_exact_rb, 1));
    const fix_outcome out = fix();
    ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
    for (const auto& [code, entity] : entries(out.coded)) ADD_FAILURE() << "coded node " << code;
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.failing_edge, nullptr);
    blend_fix_steps::expect_checks_pass(cube());
    std::map<int, int> kinds = surface_kinds();
    EXPECT_EQ(kinds[PLANE_nt], 6);
    EXPECT_EQ(kinds[CYLINDER_nt], 3);
    EXPECT_EQ(face_count(), 10) << "six sides, three edge blends and the vertex blend";
    int surfaced = 0;
    for (const auto& [type, n] : kinds) surfaced += n;
    EXPECT_EQ(surfaced, 10) << "the vertex blend face has its surface";
    EXPECT_GE(LIS_length(out.blend_faces), 3);
}

}  // namespace
