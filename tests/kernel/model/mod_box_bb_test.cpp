// Entity boxes after merges, fin marks, and the bulletin board's switching,
// filters and recording.
#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/base/pth.h"
#include "kernel/data/lis.h"
#include "kernel/base/null_values.h"
#include "tests/kernel/model/model_fixture.h"

namespace {

using Boxes = Model;
using Board = Model;

// A box with the same interval on x, y and z, so checking one axis is enough: box_of(-1, 2) runs
// from -1 to 2 on all three.
box box_of(double lo, double hi) { return box{{lo, hi}, {lo, hi}, {lo, hi}}; }

TEST_F(Boxes, merges_tighten_or_widen_the_survivor)
{
    struct {
        const char* name;
        // The tightness letters of the survivor and of the other entity; '?' leaves that entity's
        // box unset.
        char s, o;
        bool widen;
        char tightness;
        double x_high;  // NULL_DOUBLE: unset
    } cases[] = {
        {"tightening unset from loose takes the loose box", '?', 'L', false, 'L', 2},
        {"tightening loose from loose changes nothing", 'L', 'L', false, 'L', 1},
        {"tightening loose from tight takes the tight box", 'L', 'T', false, 'T', 2},
        {"merging tight with loose is their loose union", 'T', 'L', true, 'L', 2},
        {"merging with an unset box unsets", 'T', '?', true, '?', NULL_DOUBLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* s = permanent(FACE_nt);
        node* o = permanent(FACE_nt);
        // The survivor's box is 0 to 1 and the other's -1 to 2, so a high x of 1 afterwards means
        // the survivor kept its own box, and 2 means the other's box or the union was taken. For
        // 'T' merged with 'L' the union gives max(1, 2) = 2, with the looser letter 'L'.
        if (c.s != '?') MOD_set_box(s, box_of(0, 1), c.s);
        if (c.o != '?') MOD_set_box(o, box_of(-1, 2), c.o);
        if (c.widen)
            MOD__merge_boxes(s, o);
        else
            MOD__tighten_boxes(s, o);
        box b{};
        char t = 0;
        MOD_ask_box(s, &b, &t);
        EXPECT_EQ(t, c.tightness);
        // An unset box has no bound worth comparing; its letter alone is checked.
        if (c.x_high != NULL_DOUBLE) {
            EXPECT_EQ(b.x.high, c.x_high);
        }
    }
    node* loop = permanent(LOOP_nt);
    MOD_set_box(loop, box_of(0, 1), 'T');
    EXPECT_FALSE(MOD_ask_box(loop, nullptr, nullptr)) << "a loop has no box";
}

TEST_F(Boxes, fins_of_analytic_faces_bounded_by_conics_get_no_pbox)
{
    BODY_s* b = make_body();
    FACE_s* f = make_face(b);
    auto* loop = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    // The nodes are linked by hand, fin to loop to face and fin to edge to curve, so that both the
    // surface and the curve can be reached from the fin.
    loop->face = f;
    auto* fin = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
    fin->loop = loop;
    fin->edge = make_edge(b);
    fin->edge->curve = permanent(CIRCLE_nt);
    f->surface = plane();
    MOD_mark_halfedge(fin, 'X', '+', {0, 1}, {0, 1});
    EXPECT_EQ(fin->pbox, nullptr);
    // The circle stays and only the surface changes, so it is the B-surface that lets the fin have
    // a PBOX.
    f->surface = permanent(B_SURFACE_nt);
    // The two intervals differ, so a high v of 2 also shows that they were not swapped.
    MOD_mark_halfedge(fin, 'X', '+', {0, 1}, {0, 2});
    ASSERT_NE(fin->pbox, nullptr);
    EXPECT_EQ(fin->pbox->type, 'X');
    EXPECT_EQ(fin->pbox->v_int.high, 2);
    // Unsetting keeps the PBOX node and resets its type to '?'.
    MOD_unset_halfedge_marks(fin);
    EXPECT_EQ(fin->pbox->type, '?');
    auto* other = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    // The target comes first and the source second.
    MOD__copy_loop_marks(other, loop);
    EXPECT_EQ(other->pbox, nullptr) << "nothing to copy from a loop without a PBOX";
}

TEST_F(Boxes, copied_marks_replace_the_target_pbox_and_free_the_old_one)
{
    auto* from = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    auto* to = reinterpret_cast<LOOP_s*>(permanent(LOOP_nt));
    MOD_mark_loop(from, 'A', '+', {0, 1}, {0, 1});
    MOD_mark_loop(to, 'B', '-', {0, 2}, {0, 2});
    // Kept before the copy, since afterwards nothing in the loop leads to the replaced node.
    PBOX_s* old = to->pbox;
    MOD__copy_loop_marks(to, from);
    ASSERT_NE(to->pbox, nullptr);
    EXPECT_NE(to->pbox, from->pbox) << "a copy of its own";
    EXPECT_EQ(to->pbox->type, 'A');
    EXPECT_FALSE(DS_node_is_live(old)) << "the replaced PBOX is freed, not left behind";
    EXPECT_TRUE(DS_check(2));
}

// A box writer waits for its entity's numbered lock while kernel threads run.
TEST_F(Boxes, box_writers_hold_the_entity_lock_while_threads_run)
{
    BODY_s* b = make_body();
    // The destructor clears the flag, so it does not stay set for later tests when an assertion
    // leaves this one early.
    struct threads_running {
        threads_running() { PTH_thread_system_running = true; }
        ~threads_running() { PTH_thread_system_running = false; }
    } running;
    // Taken before the writer starts, so the writer cannot get in first.
    PTH_get_lock(17, "test", "holder", -1);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        MOD_set_box(N(b), box_of(0, 1), 'T');
        written = true;
    });
    // Gives the writer time to reach the lock. If it starts late, the flag is still false and the
    // check passes, so a slow machine cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written) << "the body's box is written only under lock 17 \"MOD_body\"";
    // The lock must be freed before the join; the other way round, each thread would wait for the
    // other.
    PTH_free_lock(17);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(PTH_lock_owner(17), 10) << "the writer gave the lock back";
}

TEST_F(Board, records_nothing_while_off_or_suppressed)
{
    node* f = permanent(FACE_nt);
    int codes[1] = {FACE_nt};
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    for (int k : {MOD_bb_create, MOD_bb_change}) LIS_append_integer(kinds, k);
    MOD_bb_set_filters(codes, 1, &kinds);
    // The filter would let this event through, but the board has not been switched on. The byte in
    // the face's header stays 0 as well.
    MOD_bb_create_event(f);
    EXPECT_EQ(MOD__bb_n_events(), 0);
    EXPECT_EQ(DS__bb_byte(*DS__header_of(f)), 0);

    ASSERT_TRUE(MOD_bb_set_state(1, false));
    MOD_bb_suppress(true);
    // Suppressing twice is undone by one release below: it is a switch, not a count.
    MOD_bb_suppress(true);
    MOD_bb_create_event(f);
    EXPECT_EQ(MOD__bb_n_events(), 0);
    MOD_bb_suppress(false);
    MOD_bb_create_event(f);
    MOD_bb_change_event(f);
    ASSERT_EQ(MOD__bb_n_events(), 1) << "a created face's change is not recorded";
    EXPECT_EQ(MOD__bb_event_kind(1), MOD_bb_create);
    EXPECT_EQ(MOD__bb_event_entity(1), DS_tag_of_node(f));
    EXPECT_EQ(MOD__bb_entity_type(1), FACE_nt);

    EXPECT_FALSE(MOD_bb_set_state(2, false)) << "mode change with events held needs force";
    // Forcing the change of mode keeps the event already held. Switching off below needs no force,
    // although an event is still there.
    EXPECT_TRUE(MOD_bb_set_state(2, true));
    EXPECT_EQ(MOD__bb_n_events(), 1);
    EXPECT_TRUE(MOD_bb_set_state(0, false));
    EXPECT_EQ(MOD__bb_n_events(), 0) << "switching off empties the board";
    // Emptying the board also clears the mark in the face's header.
    EXPECT_EQ(DS__bb_byte(*DS__header_of(f)), 0);
}

TEST_F(Board, filters_map_classes_and_ask_gives_them_back)
{
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_delete);
    LIS_append_integer(kinds, 42);
    int codes[2] = {LINE_nt, HALFEDGE_nt};
    LIST_s* lists[2] = {kinds, kinds};
    MOD_bb_set_filters(codes, 2, lists);
    LIST_s* asked_codes = nullptr;
    LIST_s* asked_lists = nullptr;
    MOD_bb_ask_filters(&asked_codes, &asked_lists);
    // Two classes went in and one comes back: the line as the curve class, the halfedge not at
    // all.
    ASSERT_EQ(asked_codes->list_length, 1);
    int code = 0;
    LIS_get_entries(&code, asked_codes, 1, 1);
    EXPECT_EQ(code, CURVE_cl) << "a line sets the curve flag";
    // A count of zero clears the filters that were set before.
    MOD_bb_set_filters(nullptr, 0, nullptr);
    MOD_bb_ask_filters(&asked_codes, &asked_lists);
    EXPECT_EQ(asked_codes->list_length, 0);
}

TEST_F(Board, handing_out_drops_the_create_of_a_deleted_face)
{
    node* f = permanent(FACE_nt);
    int codes[1] = {FACE_nt};
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    for (int k : {MOD_bb_create, MOD_bb_delete}) LIS_append_integer(kinds, k);
    MOD_bb_set_filters(codes, 1, &kinds);
    ASSERT_TRUE(MOD_bb_set_state(1, false));
    MOD_bb_create_event(f);
    MOD_bb_delete_event(f);
    EXPECT_EQ(MOD__bb_n_events(), 1);
    // The face is freed before the events are handed out, so the output has to cope with an entity
    // that is no longer live.
    DS_free(f);
    LIST_s *events, *entities, *counts, *types, *usfld;
    // The first argument asks to take the events and not just look at them, which is why the board
    // is empty afterwards.
    MOD_bb_output_events(true, &events, &entities, &counts, &types, &usfld);
    EXPECT_EQ(events->list_length, 0);
    // Mode 1 keeps no user-field words, so there is no list of them to hand out.
    EXPECT_EQ(usfld, nullptr);
    EXPECT_EQ(MOD__bb_n_events(), 0) << "taking empties the board";
}

// In user-field mode every recorded entity's words are kept, and the
// accessor reads them back entity by entity.
TEST_F(Board, user_field_words_are_read_back_per_entity)
{
    // The user-field types outlive the test, so the present ones are saved here and put back at
    // the end.
    int saved_types[DS_type_table_size] = {};
    const int n_saved = DS_ask_user_field_types(saved_types, DS_type_table_size);
    const int face_type[1] = {FACE_nt};
    DS_set_user_field_types(face_type, 1);
    DS_set_user_field_length(2);
    node* f = permanent(FACE_nt);
    node* g = permanent(FACE_nt);
    // The words of the two faces all differ, so reading the wrong entity's words, or the right
    // ones in the wrong order, shows up.
    const int words_f[2] = {7, -3};
    const int words_g[2] = {11, 12};
    ASSERT_TRUE(DS_set_user_field(f, words_f));
    ASSERT_TRUE(DS_set_user_field(g, words_g));
    int codes[1] = {FACE_nt};
    LIST_s* kinds = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_append_integer(kinds, MOD_bb_create);
    MOD_bb_set_filters(codes, 1, &kinds);
    ASSERT_TRUE(MOD_bb_set_state(2, false));
    MOD_bb_create_event(f);
    MOD_bb_create_event(g);
    ASSERT_EQ(MOD__bb_n_events(), 2);

    struct read_case {
        int entity;
        int first, second;
    };
    // Entities count from 1. With two recorded, 3 and 0 are out of range and must leave the buffer
    // at its starting -1, -1.
    const read_case cases[] = {{1, 7, -3}, {2, 11, 12}, {3, -1, -1}, {0, -1, -1}};
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.entity);
        int buffer[2] = {-1, -1};
        MOD__bb_entity_usfld(c.entity, buffer);
        EXPECT_EQ(buffer[0], c.first);
        EXPECT_EQ(buffer[1], c.second);
    }
    EXPECT_EQ(MOD__bb_node(), DS_roll_data()->bulletin_board);
    // The board is switched off while the faces are still live, and the faces are freed before the
    // user-field length goes back to 0.
    EXPECT_TRUE(MOD_bb_set_state(0, false));
    DS_free(f);
    DS_free(g);
    DS_set_user_field_length(0);
    DS_set_user_field_types(saved_types, n_saved);
}

}  // namespace
