// Replacing face surfaces through the list entries and the offset entry:
// the cube's top face moved up and down, refused input, surfaces shared by
// faces of both senses, sheets, and the offset entry keeping every loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

// Gives faces of the cube new planes, or their own geometry again, and checks the moved vertices,
// the reported state, the thread's check level and what is handed back. Some tests go through the
// list entries, which take faces and surfaces by position; others hang trial geometry and call the
// replacement directly, or use the offset entry. Calls run under a handler, so an unwind shows up
// as a code and clean-up can still be checked. Failures come back as a state with a list of tags,
// refused lists as a result of 1 with warnings.
constexpr int replace_bottom = 0, replace_top = 1;

class ReplaceFaceSurfaces : public LopFixture {
protected:
    // The entries set the thread's check level and leave it set, as their
    // callers expect; the tests after these must start from the full level.
    void TearDown() override
    {
        // Tests that loop over rows call this between them, so each row starts from level 0 too,
        // whatever level the row before left.
        LOP__set_check_level(0);
        LopFixture::TearDown();
    }

    // Runs the entry under a handler: the code it unwound with (-1 none).
    template <class Fn>
    int run(Fn&& fn)
    {
        return unwound_code(std::forward<Fn>(fn));
    }

    // The plane faces up and is attached to nothing, so the caller can hand it out as a free
    // surface. Each call makes a new one, even at the same height.
    static PLANE_s* plane_at_height(double z)
    {
        return GDS_create_plane({0, 0, z}, {0, 0, 1}, DS_permanent, {1, 0, 0});
    }

    // The extents of the body's vertices along z, and the volume of the
    // box they span.
    double box_volume() const
    {
        // The start values lie outside the cube on the far side, so the first vertex replaces
        // them. This holds while all coordinates stay between -1 and 1.
        vector low{1, 1, 1}, high{-1, -1, -1};
        for (int i = 0; i < 8; ++i) {
            const vector p = vertex(i)->point->pvec;
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        // Extents give the volume only for a box along the axes, which the cube stays when its top
        // moves straight up or down.
        return (high.x - low.x) * (high.y - low.y) * (high.z - low.z);
    }

    // Used as a difference: the same number before and after a call shows that it left no
    // additional permanent blocks behind.
    static int permanent_blocks()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return s.permanent_blocks;
    }

    // Compares the unfilled format, with its $p still in place, so the tags in a message do not
    // matter. Reports of other classes with the same text are not counted.
    static int count_of(const std::vector<captured_report>& reports, const std::string& text)
    {
        return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const captured_report& r) {
            return r.format == text && r.error_class == ERR_warning;
        }));
    }
};

// Heights of 1.5 and 0.5 sides stretch the cube and cut it down. In both cases the topology stays
// and only the top's vertices and the vertical edges change.
TEST_F(ReplaceFaceSurfaces, TopFaceTakesAPlaneAboveOrBelowIt)
{
    struct row {
        double height;  // in cube sides
    };
    for (row r : {row{1.5}, row{0.5}}) {
        SCOPED_TRACE(r.height);
        TearDown();
        SetUp();
        const double z = r.height * side;
        LIST_s* faces = pointer_list({face(replace_top)});
        LIST_s* surfaces = pointer_list({plane_at_height(z)});
        replace_data rd{};
        // Starts at a value the entry does not return here, so the 0 expected below must come from
        // the call.
        int result = -1;
        const int code = run([&] { result = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true); });
        ASSERT_EQ(code, -1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
        for (int i = 4; i < 8; ++i) EXPECT_NEAR(vertex(i)->point->pvec.z, z, 1e-9) << "top vertex " << i;
        for (int i = 0; i < 4; ++i) {
            // Vertex i + 4 stands above vertex i, so these are the four vertical edges. The bottom
            // lies at z = 0, which makes their new length equal to the plane's height.
            EDGE_s* vertical = edge_between(i, i + 4);
            ASSERT_NE(vertical, nullptr);
            EXPECT_NEAR(distance(vertical->halfedge->vertex->point->pvec, vertical->halfedge->other->vertex->point->pvec),
                        z, 1e-9);
        }
        EXPECT_NEAR(box_volume(), side * side * z, 1e-15);
        ASSERT_EQ(LIS_length(faces), 1);
        EXPECT_EQ(LIS_pointer_at(faces, 1), n(face(replace_top))) << "the face list is unchanged";
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(TCH_check_part(n(body), false, false), 0);
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
    }
}

TEST_F(ReplaceFaceSurfaces, EmptyFaceListTouchesNothing)
{
    replace_data rd{};
    // A state left over from an earlier run; the call has to clear it even when there is nothing
    // to replace.
    rd.state = 5;
    LIST_s* empty = LIS_create(LIS_pointer_type, LIS_temporary);
    // Read after the list is made, so only what the call itself allocates could change the number.
    const int before = permanent_blocks();
    EXPECT_EQ(LOP_replace_faces(&rd, body, empty, 0, 1e-5, true), 0);
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(permanent_blocks(), before);
}

// Refusal is an ordinary return of 1 with warnings, not an unwind. Each row counts only its own
// warning text, so further reports do not disturb it.
TEST_F(ReplaceFaceSurfaces, RefusedInputChangesNothing)
{
    cube_nodes other = build_cube(false, {0.05, 0, 0});
    // The second cube joins the same partition, so the bodies are the only thing that sets its
    // faces apart from the first cube's.
    ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
    // The planes are permanent blocks themselves and are made before the count in the loop is
    // read.
    PLANE_s* p1 = plane_at_height(2 * side);
    PLANE_s* p2 = plane_at_height(3 * side);
    PLANE_s* p3 = plane_at_height(4 * side);
    struct row {
        const char* name;
        std::vector<void*> faces;
        std::vector<void*> surfaces;
        const char* warning;
        // One warning is given for each face that is not on the first face's body: with one face
        // here and two on the other cube, that makes 2.
        int warnings;
    };
    const row rows[] = {
        {"three faces, two surfaces", {face(0), face(1), face(2)}, {p1, p2},
         "face list and surface list are not consistent", 1},
        {"an edge among the surfaces", {face(0), face(1)}, {p1, edge(0)}, "Surface list does not contain surfaces: $p",
         1},
        {"faces of two bodies", {face(0), other.faces[1], other.faces[2]}, {p1, p2, p3},
         "Not all faces belong to the same body: $p $p", 2},
        {"no surfaces", {face(0)}, {}, "surface list has no elements", 1},
        // A bad surface does not keep the faces' bodies from being compared.
        {"an edge among the surfaces of faces of two bodies", {face(0), other.faces[1]}, {p1, edge(0)},
         "Not all faces belong to the same body: $p $p", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIST_s* faces = pointer_list(r.faces);
        LIST_s* surfaces = pointer_list(r.surfaces);
        replace_data rd{};
        const int before = permanent_blocks();
        // Made anew for each row, so reports of earlier rows are not counted.
        report_capture reports;
        int result = -1;
        EXPECT_EQ(run([&] { result = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true); }), -1);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(count_of(reports.all(), r.warning), r.warnings);
        EXPECT_EQ(permanent_blocks(), before);
        // Refused lists leave no failure list behind, unlike a replacement that fails on a face,
        // so there is nothing to free.
        EXPECT_EQ(rd.err_topol, nullptr);
    }
}

// The orientation a surface has for its face: its normal along z, turned
// by its sense.
double facing_z(node* surface)
{
    // The cast is not checked: only planes may be passed.
    auto* p = reinterpret_cast<PLANE_s*>(surface);
    return p->sense == '+' ? p->normal.z : -p->normal.z;
}

// The prepared surfaces come back by position, one for each face. A surface is used as it stands
// where it is free and faces the right way; otherwise a copy takes its place and the original
// stays untouched.
TEST_F(ReplaceFaceSurfaces, SurfacesArePreparedForTheSensesOfTheirFaces)
{
    // Changes only the flag on the face, so that the pair has one face of each sense for the same
    // plane.
    face(replace_bottom)->sense = '-';
    LIST_s* both = pointer_list({face(replace_top), face(replace_bottom)});
    {
        SCOPED_TRACE("one free plane for a '+' and a '-' face");
        PLANE_s* shared = plane_at_height(side);
        const std::vector<node*> got = LOP_prepare_list_surfaces(both, pointer_list({shared, shared}), nullptr, false);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], n(shared)) << "the '+' face takes the surface itself";
        EXPECT_NE(got[1], n(shared));
        EXPECT_EQ(facing_z(got[1]), -1.0) << "the '-' face takes a reversed copy";
        // The shared plane must not be turned over in place, or the '+' face that took it would
        // face the wrong way.
        EXPECT_EQ(facing_z(n(shared)), 1.0);
    }
    {
        SCOPED_TRACE("a surface owned by a face, at both positions");
        // This surface already belongs to face 2, which is not among the faces replaced and must
        // keep it.
        node* owned = n(face(2)->surface);
        const std::vector<node*> got =
            LOP_prepare_list_surfaces(pointer_list({face(replace_top), face(3)}), pointer_list({owned, owned}), nullptr,
                                      false);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NE(got[0], owned);
        EXPECT_EQ(got[0], got[1]) << "one copy serves every position";
        EXPECT_EQ(n(face(2)->surface), owned);
    }
    {
        SCOPED_TRACE("sense flags: equal, then differing");
        PLANE_s* first = plane_at_height(side);
        PLANE_s* second = plane_at_height(side);
        LIST_s* senses = LIS_create(LIS_integer_type, LIS_temporary);
        // The planes have sense '+'. Flag 1 agrees with that and keeps the first plane; flag 0
        // differs, so the second face gets a reversed copy.
        LIS_append_integer(senses, 1);
        LIS_append_integer(senses, 0);
        LIST_s* tops = pointer_list({face(replace_top), face(2)});
        const std::vector<node*> got = LOP_prepare_list_surfaces(tops, pointer_list({first, second}), senses, true);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], n(first));
        EXPECT_NE(got[1], n(second));
        EXPECT_EQ(facing_z(got[1]), -1.0);
    }
}

TEST_F(ReplaceFaceSurfaces, EntryWithSensesHandsBackStateAndErrorTopology)
{
    struct row {
        const char* name;
        int flag;       // the top face's sense flag
        double height;  // of the plane's point, in cube sides
    };
    // A flag that differs from the plane's own sense turns the plane over;
    // the face then faces into the cube, which the shell check finds.
    for (row r : {row{"plane kept", 1, 1.5}, row{"plane reversed", 0, 1.5}}) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        LIST_s* faces = pointer_list({face(replace_top)});
        LIST_s* surfaces = pointer_list({plane_at_height(r.height * side)});
        LIST_s* senses = LIS_create(LIS_integer_type, LIS_temporary);
        LIS_append_integer(senses, r.flag);
        const LOP_replace_options options{1, 1e-5};
        // A state of -1 cannot be taken for success: the 0 expected in the first row has to be
        // written by the call.
        LOP_replace_result out{-1, nullptr};
        int result = -1;
        const int code = run([&] { result = LOP_replace_fa_surfs_senses(&out, faces, surfaces, senses, &options); });
        ASSERT_EQ(code, -1);
        // The first row must move the top to 1.5 sides and leave no failure list. The second is
        // held to its state and to the one face named in the list, not to the return value.
        if (r.flag == 1) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out.state, 0);
            EXPECT_EQ(out.err_topol, nullptr);
            EXPECT_NEAR(vertex(4)->point->pvec.z, r.height * side, 1e-9);
        } else {
            EXPECT_EQ(out.state, 17) << "a face turned inside out fails the face check";
            ASSERT_EQ(LIS_length(out.err_topol), 1);
            int tag = 0;
            LIS_get_entries(&tag, out.err_topol, 1, 1);
            EXPECT_EQ(tag, DS_tag_of_node(face(replace_top)));
        }
        if (out.err_topol != nullptr) LIS_free(out.err_topol);
    }
}

// The cube without its top is a sheet; the call makes it manifold and turns
// it back.
TEST_F(ReplaceFaceSurfaces, SheetIsASheetAgainAfterTheCall)
{
    LIST_s* top_only = pointer_list({face(replace_top)});
    EUL_g_delete_entities(top_only, 0, 0);
    // Set after the top is gone: the type then fits a body with an open boundary.
    EUL_set_body_type(body, EUL_sheet_body);
    LIST_s* faces = pointer_list({face(replace_bottom)});
    // The bottom faces down, so its new plane has normal -z; it lies half a side below the old
    // one.
    LIST_s* surfaces = pointer_list({GDS_create_plane({0, 0, -0.5 * side}, {0, 0, -1}, DS_permanent, {1, 0, 0})});
    replace_data rd{};
    // The code is kept and checked only after the body type and the helper faces, so those checks
    // are made even if the call unwinds.
    const int code = run([&] { LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true); });
    // Turned back on every way out, an unwind included.
    EXPECT_EQ(body->body_type, EUL_sheet_body);
    EXPECT_TRUE(LOP_rubber_faces_of(body).empty()) << "the face that closed the hole is gone again";
    EXPECT_EQ(code, -1);
    if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
}

// A side face of the open box borders the face that closes the hole in
// the manifold form, which has no surface: it cannot take a new surface.
TEST_F(ReplaceFaceSurfaces, FaceAtASheetsHoleIsRefusedWithCode18)
{
    int side_face = -1;
    // Both faces across y border the removed top, so either will do; the later one found is kept.
    for (int i = 0; i < 6; ++i)
        if (std::abs(reinterpret_cast<PLANE_s*>(face(i)->surface)->normal.y) > 0.5) side_face = i;
    ASSERT_GE(side_face, 0);
    EUL_g_delete_entities(pointer_list({face(replace_top)}), 0, 0);
    EUL_set_body_type(body, EUL_sheet_body);
    // Remembered by address, so that a copy put in its place would be noticed as well.
    node* old_surface = n(face(side_face)->surface);
    LIST_s* faces = pointer_list({face(side_face)});
    LIST_s* surfaces = pointer_list({GDS_create_plane({0, -0.5 * side, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0})});
    replace_data rd{};
    int result = -1;
    const int code = run([&] { result = LOP_replace_fa_surfs(&rd, faces, surfaces, 1e-5, true); });
    EXPECT_EQ(body->body_type, EUL_sheet_body);
    EXPECT_TRUE(LOP_rubber_faces_of(body).empty());
    ASSERT_EQ(code, -1);
    // The lists themselves are in order here, so the refusal comes with a state and a list that
    // names the face, in contrast to the refused lists above.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rd.state, 18);
    ASSERT_EQ(LIS_length(rd.err_topol), 1);
    int tag = 0;
    LIS_get_entries(&tag, rd.err_topol, 1, 1);
    EXPECT_EQ(tag, DS_tag_of_node(face(side_face)));
    EXPECT_EQ(n(face(side_face)->surface), old_surface) << "the face keeps its surface";
    // The list was asserted to hold one entry, so it can be freed without a null check.
    LIS_free(rd.err_topol);
}

TEST_F(ReplaceFaceSurfaces, OffsetEntryKeepingEveryLoopHangsNoTrialCurves)
{
    FACE_s* top = face(replace_top);
    LOOP_s* keep[] = {top->loop};
    // The outputs start with values the call must replace: 9 is not the expected 1, and the
    // made-up address could not be read as a list.
    unsigned char checked = 9;
    LIST_s* out = reinterpret_cast<LIST_s*>(1);
    bool success = false;
    const int code = run([&] { success = LOP_replace_face_offset(&checked, &out, top, 1, keep, 0, 1e-5, true); });
    ASSERT_EQ(code, -1);
    EXPECT_TRUE(success);
    EXPECT_EQ(checked, 1) << "the kept loop's edges found their face";
    // The repair ran and changed nothing: every face checked is handed
    // back, as none lies across a released loop.
    ASSERT_NE(out, nullptr);
    std::vector<int> tags = LOP_tags_of(out);
    std::sort(tags.begin(), tags.end());
    std::vector<int> expected;
    // The top and the four sides are expected, five faces in all; the bottom does not touch the
    // top and is not checked.
    for (int i = 0; i < 6; ++i)
        if (i != replace_bottom) expected.push_back(DS_tag_of_node(face(i)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tags, expected);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(LOP_has_trial_cu_on_ed(edge(i)));
    EXPECT_TRUE(TOP_check_body(body).empty());
}

// The top face given a plane half a side higher, as the list entries hang
// it, every entity of the cube carrying its own tag.
class ReplaceTopFace : public ReplaceFaceSurfaces {
protected:
    // Prepares by hand what a direct call of LOP_replace_faces needs: tags on all entities, the
    // trial surface on the top, and markers on the edges and vertices round it.
    LIST_s* hang_higher_top()
    {
        for (int i = 0; i < 6; ++i) LOP_note_original_tag(n(face(i)));
        for (int i = 0; i < 12; ++i) LOP_note_original_tag(n(edge(i)));
        for (int i = 0; i < 8; ++i) LOP_note_original_tag(n(vertex(i)));
        FACE_s* top = face(replace_top);
        LOP_set_trial_su_on_fa(top, n(plane_at_height(1.5 * side)));
        for (LOOP_s* l : QTP__face_loops(top))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                // The top's loop passes each of its four edges and four vertices once, so no
                // lookup is needed before a marker is attached.
                for (void* e : {static_cast<void*>(h->edge), static_cast<void*>(h->vertex)})
                    DS_attach_ephemeral(e, DS_alloc(1, 2, nullptr), LOP_eph_smoothness);
            }
        return pointer_list({top});
    }
};

// The level after the call depends on whether a repair ran, on the level to restore and on the
// kind. The geometric result is the same in all rows.
TEST_F(ReplaceTopFace, CheckLevelAfterTheOperation)
{
    struct row {
        const char* name;
        bool repair;
        int restore;
        int kind;
        // Level expected on the thread after the call: 2 from the first check, 3 from the
        // re-check, or the caller's own level where that is put back.
        int level;
    };
    const row rows[] = {
        {"no repair: the first check's level stays", false, 0, 4, 2},
        {"a repair that changed nothing, caller at 0: the re-check's level", true, 0, 4, 3},
        {"a repair that changed nothing, caller at 1: the caller's level", true, 1, 4, 1},
        {"kind 2 makes no re-check", true, 0, 2, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        LIST_s* faces = hang_higher_top();
        replace_data rd{};
        LOP__init_replace_data(&rd);
        // The initialisation clears the kind, so it has to come first.
        rd.kind = r.kind;
        LOP_check_level_scope caller(r.restore);
        int result = -1;
        const int code = run([&] { result = LOP_replace_faces(&rd, body, faces, r.restore, 1e-5, r.repair); });
        ASSERT_EQ(code, -1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rd.state, 0);
        EXPECT_EQ(LOP_check_level(), r.level);
        EXPECT_NEAR(vertex(4)->point->pvec.z, 1.5 * side, 1e-9);
        // The trial surface and the class-1 face set serve the operation only. Leftovers would be
        // found by the next replacement on the same shell.
        EXPECT_FALSE(LOP_has_trial_su_on_fa(face(replace_top))) << "the trial surface leaves the face";
        EXPECT_EQ(LOP_find_fa_set_of_class(n(face(replace_top)->shell), 1), nullptr) << "no face set is left";
        EXPECT_TRUE(TOP_check_body(body).empty());
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
    }
}

// The top and the bottom replaced together as the offset entry would, each
// keeping its own edges and vertices; the top's new plane lies 2e-6 above
// them, so that the local check fails it and the repair makes its edges
// tolerant. The two face sets each bring the four sides into the checked
// list, so every side stands in it twice.
TEST_F(ReplaceTopFace, ChangingRepairKeepsEveryEntryOfTheCheckedList)
{
    for (int i = 0; i < 6; ++i) LOP_note_original_tag(n(face(i)));
    for (int i = 0; i < 12; ++i) LOP_note_original_tag(n(edge(i)));
    for (int i = 0; i < 8; ++i) LOP_note_original_tag(n(vertex(i)));
    FACE_s* top = face(replace_top);
    FACE_s* bottom = face(replace_bottom);
    add_trial_geom_ephs(top);
    add_trial_geom_ephs(bottom);
    // add_trial_geom_ephs has just hung the top's present plane as its trial surface; that one is
    // taken off before the raised plane is hung.
    LOP_remove_trial_su_on_fa(top);
    // Edges and vertices stay at the old height, so a gap of 2e-6 opens. It is a fifth of the 1e-5
    // tolerance, which lets tolerant edges bridge it.
    LOP_set_trial_su_on_fa(top, n(plane_at_height(side + 2e-6)));
    LIST_s* faces = pointer_list({top, bottom});
    replace_data rd{};
    LOP__init_replace_data(&rd);
    rd.kind = 5;
    rd.tolerance = 1e-5;
    LOP_check_level_scope caller(0);
    int result = -1;
    const int code = run([&] { result = LOP_replace_faces(&rd, body, faces, 0, 1e-5, true); });
    ASSERT_EQ(code, -1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rd.state, 0);
    ASSERT_NE(rd.offset.result_faces, nullptr) << "the repair succeeded";
    // Counts how often each face stands in the list, whose positions start at 1. Four sides twice
    // and top and bottom once make ten entries.
    std::vector<int> seen(6, 0);
    for (int i = 1; i <= LIS_length(rd.offset.result_faces); ++i)
        for (int k = 0; k < 6; ++k)
            if (LIS_pointer_at(rd.offset.result_faces, i) == n(face(k))) ++seen[k];
    for (int k = 0; k < 6; ++k) {
        const bool is_side = face(k) != top && face(k) != bottom;
        EXPECT_EQ(seen[k], is_side ? 2 : 1) << "face " << k;
    }
    // NULL_DOUBLE stands for an edge without a tolerance, so any other value shows that one was
    // set.
    EXPECT_NE(edge_between(4, 5)->tolerance, NULL_DOUBLE) << "the repair made the top's edges tolerant";
    // The result list is handed over to the caller, who frees it apart from the failure list.
    LIS_free(rd.offset.result_faces);
    if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
}

// The trial geometry must be the very nodes in use, compared by address. One edge is made tolerant
// first, because its curves hang on its halfedges and not on the edge.
TEST_F(ReplaceTopFace, PresentGeometryBecomesTrialGeometry)
{
    FACE_s* top = face(replace_top);
    EDGE_s* tolerant = edge_between(4, 5);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, tolerant, 1e-6, true, true, false), 7);
    add_trial_geom_ephs(top);
    EXPECT_EQ(LOP_get_trial_data(n(top))->geometry, n(top->surface));
    for (LOOP_s* l : QTP__face_loops(top))
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            VERTEX_s* v = h->vertex;
            EXPECT_NE(DS_find_ephemeral(v, LOP_eph_smoothness), nullptr);
            ASSERT_NE(LOP_get_trial_data(n(v)), nullptr);
            EXPECT_EQ(LOP_get_trial_data(n(v))->geometry, n(v->point));
            if (h->edge == tolerant) {
                // A trial curve on the edge itself would stand beside the two on its halfedges, so
                // it must have none.
                EXPECT_FALSE(LOP_has_trial_cu_on_ed(tolerant));
                for (HALFEDGE_s* g : {tolerant->halfedge, tolerant->halfedge->other}) {
                    ASSERT_NE(LOP_get_trial_data(n(g)), nullptr);
                    EXPECT_EQ(LOP_get_trial_data(n(g))->geometry, g->curve) << "each halfedge takes its own curve";
                }
            } else {
                ASSERT_NE(LOP_get_trial_data(n(h->edge)), nullptr);
                // An ordinary edge takes the basis curve of its present curve, which need not be
                // the same node as the curve itself.
                EXPECT_EQ(LOP_get_trial_data(n(h->edge))->geometry, LOP_basis_curve(h->edge->curve));
            }
        }
}

TEST_F(ReplaceTopFace, TolerantHalfedgeWithoutCurveCannotTakeTrialGeometry)
{
    EDGE_s* tolerant = edge_between(4, 5);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, tolerant, 1e-6, true, true, false), 7);
    HALFEDGE_s* g = tolerant->halfedge;
    ASSERT_NE(g->curve, nullptr);
    // Only one of the two halfedges loses its curve; a single missing one is enough to stop the
    // call.
    ASSERT_EQ(MOD_unattach_geometry(n(g), false), 1);
    // Any unwind will do, since -1 is the answer only when nothing unwound; the test does not fix
    // the code.
    EXPECT_NE(unwound_code([&] { add_trial_geom_ephs(face(replace_top)); }), -1);
}

}  // namespace
