// Trial geometry on the 10 mm cube: the class-20 slot of each entity kind,
// the trial list told apart from a trial record, the checked readers, the
// reversal of an edge curve, and the edge counts at a corner.
#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "tests/kernel/model/tolerant_cube_fixture.h"

namespace {

// Puts trial geometry on the vertices, halfedges, edges and faces of a cube model and reads it
// back through the has, get, find and remove calls. The first three tests take a mark with
// DS_temp_mark before they allocate and hand it to DS_temp_clear at the end. The last two change
// the model itself, a curve's sense and a face's surface pointer, and put it back before they
// finish.
class LopTrialGeometry : public TolerantCube {
protected:
    static node* n(void* p) { return reinterpret_cast<node*>(p); }
};

TEST_F(LopTrialGeometry, EachKindHasSetsAndRemovesItsSlotOnce)
{
    node* mark = DS_temp_mark();
    VERTEX_s* v = vertex(0);
    EDGE_s* e = edge(0);
    HALFEDGE_s* h = e->halfedge;
    FACE_s* f = face(0);
    struct kind {
        const char* name;
        void* entity;
        std::function<bool()> has;
        std::function<LOP_trial_record*(node*)> set;
        std::function<void()> remove;
        node* geometry;
    };
    // The lambdas capture v, h, e and f by reference, so the table must not outlive these locals.
    // The halfedge and edge rows use the same curve in turn, which works because removal leaves
    // the geometry alive.
    const std::vector<kind> kinds = {
        {"vertex", v, [&] { return LOP_has_trial_pt_on_vx(v); }, [&](node* g) { return LOP_set_trial_pt_on_vx(v, g); },
         [&] { LOP_remove_trial_pt_on_vx(v); }, n(v->point)},
        {"halfedge", h, [&] { return LOP_has_trial_cu_on_he(h); },
         [&](node* g) { return LOP_set_trial_cu_on_he(h, g); }, [&] { LOP_remove_trial_cu_on_he(h); }, e->curve},
        {"edge", e, [&] { return LOP_has_trial_cu_on_ed(e); }, [&](node* g) { return LOP_set_trial_cu_on_ed(e, g); },
         [&] { LOP_remove_trial_cu_on_ed(e); }, e->curve},
        {"face", f, [&] { return LOP_has_trial_su_on_fa(f); }, [&](node* g) { return LOP_set_trial_su_on_fa(f, g); },
         [&] { LOP_remove_trial_su_on_fa(f); }, f->surface},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(k.has());
        EXPECT_EQ(LOP_get_trial_data(n(k.entity)), nullptr);
        LOP_trial_record* r = k.set(k.geometry);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->geometry, k.geometry);
        EXPECT_TRUE(k.has());
        EXPECT_EQ(LOP_get_trial_data(n(k.entity)), r);
        EXPECT_EQ(LOP_find_trial_list(n(k.entity)), nullptr);
        // The set returns null here because the slot is taken, not because the geometry is null.
        // The next check shows that the first record is still in place.
        EXPECT_EQ(k.set(nullptr), nullptr) << "a second set is refused";
        EXPECT_EQ(LOP_get_trial_data(n(k.entity)), r);
        k.remove();
        EXPECT_FALSE(k.has());
        EXPECT_TRUE(DS_validate(k.geometry, 1001)) << "the geometry stays";
        k.remove();  // nothing to remove
        EXPECT_FALSE(k.has());
    }
    DS_temp_clear(mark);
}

TEST_F(LopTrialGeometry, TrialListIsNotATrialRecord)
{
    node* mark = DS_temp_mark();
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LOP_attach_trial_list(n(face(1)), list);
    // The has-query answers true for a list as well as for a record, so a true answer does not
    // promise that LOP_get_trial_data returns something.
    EXPECT_TRUE(LOP_has_trial_su_on_fa(face(1)));
    EXPECT_EQ(LOP_find_trial_list(n(face(1))), list);
    EXPECT_EQ(LOP_get_trial_data(n(face(1))), nullptr);
    EXPECT_EQ(LOP__get_trial_su_on_fa(face(1)), nullptr);
    LOP_free_trial_list(n(face(1)));
    EXPECT_FALSE(LOP_has_trial_su_on_fa(face(1)));
    LOP_note_original_tag(n(face(1)));
    auto* tag_record = static_cast<int*>(DS_find_ephemeral(face(1), LOP_eph_original_tag));
    ASSERT_NE(tag_record, nullptr);
    EXPECT_EQ(*tag_record, DS_tag_of_node(face(1)));
    DS_temp_clear(mark);
}

TEST_F(LopTrialGeometry, CheckedReadersWarnOnNullAndUnwindOnBadSurface)
{
    node* mark = DS_temp_mark();
    // With an empty slot a null geometry is accepted. The reader returns the record, not its
    // geometry, so the result is non-null all the same.
    LOP_set_trial_su_on_fa(face(2), nullptr);
    EXPECT_NE(LOP__get_trial_su_on_fa(face(2)), nullptr);
    LOP_set_trial_cu_on_ed(edge(2), nullptr);
    EXPECT_NE(LOP__get_trial_cu_on_ed(edge(2)), nullptr);
    LOP_set_trial_cu_on_he(edge(2)->halfedge, edge(2)->curve);
    EXPECT_NE(LOP__get_trial_cu_on_he(edge(2)->halfedge), nullptr);  // a line passes unchecked
    // The setter takes a node of the wrong class without complaint; the mismatch comes out only
    // when the checked reader looks at it.
    LOP_set_trial_su_on_fa(face(3), edge(3)->curve);                   // a curve is no surface
    EXPECT_THROW(LOP__get_trial_su_on_fa(face(3)), ERR_unwind);
    DS_temp_clear(mark);
}

TEST_F(LopTrialGeometry, LoggingACurveChangeTwiceRestoresItsSense)
{
    node* curve = edge(4)->curve;
    const char sense = reinterpret_cast<LINE_s*>(curve)->sense;
    LOP_log_curve_change(curve);
    EXPECT_NE(reinterpret_cast<LINE_s*>(curve)->sense, sense);
    // Each call flips the sense, so an even number of calls is needed to leave the body valid for
    // TOP_check_body.
    LOP_log_curve_change(curve);
    EXPECT_EQ(reinterpret_cast<LINE_s*>(curve)->sense, sense);
    EXPECT_TRUE(TOP_check_body(body).empty());
}

TEST_F(LopTrialGeometry, EdgesAtACornerLessOneWhenAFaceThereHasNoSurface)
{
    HALFEDGE_s* h = vertex(0)->halfedge;
    EXPECT_EQ(LOP_n_edges_at_he_vertex(h), 3);
    EXPECT_EQ(LOP_n_edges_at_he_vertex_adjusted(h), 3);
    FACE_s* f = h->loop->face;
    node* surface = f->surface;
    // Only the adjusted count looks at the surface: 3 edges less 1 gives 2. The checks up to the
    // restoring line are EXPECTs, which carry on after a failure, so the surface is put back even
    // then.
    f->surface = nullptr;
    EXPECT_EQ(LOP_n_edges_at_he_vertex(h), 3);
    EXPECT_EQ(LOP_n_edges_at_he_vertex_adjusted(h), 2);
    f->surface = surface;
}

}  // namespace
