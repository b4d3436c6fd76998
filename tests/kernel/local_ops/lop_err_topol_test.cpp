// The error-topology list on the fixture cube whose faces, edges and
// vertices carry stored tags naming a second cube: entries by stored tag,
// by the faces of an edge or vertex, face pairs, duplicates, the full flag,
// the reset, and the recovery tags left on the originals.
#include <string>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// The tests offer topology of the fixture body to the error list and read back which tags were
// entered. An entity with a stored tag goes in as the tag of its original on the second cube; one
// without is treated as new, and an edge or vertex is then described by a separate entry list of
// its faces' stored tags, whose own tag goes into the error list. SetUp lays the stored tags
// first, and tests take some away to reach the other paths. Warnings are caught by a report filter
// into a static list, since offers that enter nothing show only there and in the state.
class LopErrTopol : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        original = add_stored_tags();
        LOP__init_replace_data(&rd);
        // The list of warnings is static and outlives a test, so it is emptied before the filter
        // begins to fill it.
        warnings().clear();
        ERR_set_report_filter(&record);
    }

    void TearDown() override
    {
        // The filter is process-wide, so it is taken off first; nothing reported during the
        // teardown is then recorded.
        ERR_set_report_filter(nullptr);
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    static std::vector<std::string>& warnings()
    {
        // Static because the filter is a plain function without access to the fixture object.
        static std::vector<std::string> list;
        return list;
    }

    static int count_of(const std::string& text)
    {
        int k = 0;
        // Compares the whole format string as it was passed, before any arguments are filled in.
        for (const std::string& w : warnings()) k += w == text ? 1 : 0;
        return k;
    }

    static std::vector<int> tags_of(LIST_s* list)
    {
        std::vector<int> out(static_cast<std::size_t>(LIS_length(list)));
        // List entries are numbered from 1. An empty list is not read, as the range 1 to 0 holds
        // nothing.
        if (!out.empty()) LIS_read_entries(out.data(), list, 1, static_cast<int>(out.size()));
        return out;
    }

    // The entries of an entry list named by an entry of the error list.
    static std::vector<int> entry_list(int tag)
    {
        node* list = DS_node_of_tag(tag);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_NE(list, nullptr);
        EXPECT_EQ(DS_node_type(list), LIST_nt);
        return tags_of(reinterpret_cast<LIST_s*>(list));
    }

    int lists_in_partition() const
    {
        int k = 0;
        // Counts the entry lists but not the error list itself, which is in no partition; a
        // left-over entry list therefore shows as a higher count.
        for (const LIST_s* l = world->list; l != nullptr; l = l->next) ++k;
        return k;
    }

    // The entity must still have its stored tag, since the result of the lookup is dereferenced at
    // once. Do not call it after forget_stored on the same entity.
    static int stored(const void* entity) { return *static_cast<int*>(DS_find_ephemeral(entity, LOP_eph_stored_tag)); }
    // Without the stored tag the entity looks like one made during the operation, with no original
    // to name.
    static void forget_stored(void* entity) { DS_free_any_ephemeral(entity, LOP_eph_stored_tag); }

    LIST_s* pair(FACE_s* a, FACE_s* b) { return pointer_list({a, b}); }

    replace_data rd{};
    cube_nodes original;

private:
    static int record(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
    {
        // Only warnings are kept, so reports of other classes cannot disturb the counts.
        if (error_class == ERR_warning) warnings().push_back(format);
        return 1;
    }
};

TEST_F(LopErrTopol, AnEdgeWithoutStoredTagIsEnteredOnceAsItsTwoFaces)
{
    EDGE_s* e = edge(0);
    forget_stored(e);
    const HALFEDGE_s* h = e->halfedge;
    LOP__add_err_topol(&rd, n(e), 5);
    // The same edge with another state: the state is overwritten, but the entry is recognised as a
    // duplicate by the faces it lists.
    LOP__add_err_topol(&rd, n(e), 7);
    EXPECT_EQ(rd.state, 7) << "the second offer still sets the state";
    ASSERT_EQ(LIS_length(rd.err_topol), 1);
    // The order is fixed: the face of the edge's own halfedge comes first, then the face across
    // the edge.
    EXPECT_EQ(entry_list(tags_of(rd.err_topol)[0]),
              (std::vector<int>{stored(h->loop->face), stored(h->other->loop->face)}));
    EXPECT_EQ(rd.err_topol->owner, nullptr) << "the error list is in no partition";
}

TEST_F(LopErrTopol, ARefusedDuplicateEntryListIsDeletedAgain)
{
    forget_stored(edge(0));
    LOP__add_err_topol(&rd, n(edge(0)), 5);
    // Counted after the first offer, so the entry list that is rightly kept is already included
    // and only a leak from the second offer would change the number.
    const int lists = lists_in_partition();
    LOP__add_err_topol(&rd, n(edge(0)), 5);
    EXPECT_EQ(lists_in_partition(), lists);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
}

TEST_F(LopErrTopol, FacePairsInBothOrdersAreTwoEntries)
{
    FACE_s* a = face(0);
    FACE_s* b = face(1);
    LOP__add_err_topol(&rd, n(pair(a, b)), 16);
    LOP__add_err_topol(&rd, n(pair(b, a)), 16);
    // The third offer repeats the first and is dropped, while the reversed pair before it was
    // kept: duplicates are compared entry by entry, in order.
    LOP__add_err_topol(&rd, n(pair(a, b)), 16);
    ASSERT_EQ(LIS_length(rd.err_topol), 2);
    EXPECT_EQ(entry_list(tags_of(rd.err_topol)[0]), (std::vector<int>{stored(a), stored(b)}));
    EXPECT_EQ(entry_list(tags_of(rd.err_topol)[1]), (std::vector<int>{stored(b), stored(a)}));
}

TEST_F(LopErrTopol, ANewFaceInAPairStandsAsZero)
{
    forget_stored(face(1));
    LOP__add_err_topol(&rd, n(pair(face(0), face(1))), 16);
    ASSERT_EQ(LIS_length(rd.err_topol), 1);
    // The zero keeps the second place filled, so a reader of the entry can still tell which face
    // of the pair was the known one.
    EXPECT_EQ(entry_list(tags_of(rd.err_topol)[0]), (std::vector<int>{stored(face(0)), 0}));
    EXPECT_EQ(count_of("fa2 is new face - not yet implemented, no tag added"), 1);
}

TEST_F(LopErrTopol, AVertexWhoseFacesAreNewGivesNoEntry)
{
    VERTEX_s* v = vertex(0);
    forget_stored(v);
    std::vector<FACE_s*> faces;
    // Collects the faces round the vertex by following its chain of halfedges; a cube corner has
    // three.
    for (const HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx) faces.push_back(h->loop->face);
    ASSERT_EQ(faces.size(), 3u);
    for (FACE_s* f : faces) forget_stored(f);
    const int lists = lists_in_partition();
    LOP__add_err_topol(&rd, n(v), 4);
    EXPECT_EQ(rd.state, 4);
    ASSERT_NE(rd.err_topol, nullptr) << "the list is made on the first offer";
    EXPECT_EQ(LIS_length(rd.err_topol), 0);
    // One warning for each of the three faces. The entry list, having nothing in it, must not stay
    // behind in the partition either.
    EXPECT_EQ(count_of("Face is new - no tag added"), 3);
    EXPECT_EQ(lists_in_partition(), lists);
}

TEST_F(LopErrTopol, AVertexWithoutStoredTagIsEnteredAsItsFaces)
{
    VERTEX_s* v = vertex(7);
    forget_stored(v);
    LOP__add_err_topol(&rd, n(v), 4);
    ASSERT_EQ(LIS_length(rd.err_topol), 1);
    EXPECT_EQ(entry_list(tags_of(rd.err_topol)[0]).size(), 3u);
}

TEST_F(LopErrTopol, AStoredTagIsEnteredAndItsOriginalLedBack)
{
    LOP__add_err_topol(&rd, n(face(2)), 17);
    // The entry is the original's tag, not that of the face offered. The recovery tag attached to
    // the original gives the way back from there to the face in the body.
    ASSERT_EQ(tags_of(rd.err_topol), std::vector<int>{DS_tag_of_node(original.faces[2])});
    const auto* recovery = static_cast<int*>(DS_find_ephemeral(original.faces[2], LOP_eph_recovery_tag));
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(*recovery, DS_tag_of_node(face(2)));
}

TEST_F(LopErrTopol, SelfIntersectionDataEntersTheNodeUnderItsOwnTag)
{
    const double words[8] = {};
    // The edge keeps its stored tag, so this shows that attached self-intersection data takes
    // precedence over it. As the original is not entered, it gets no recovery tag.
    LOP_attach_sx_data(n(edge(3)), words);
    LOP__add_err_topol(&rd, n(edge(3)), 5);
    EXPECT_EQ(tags_of(rd.err_topol), std::vector<int>{DS_tag_of_node(edge(3))});
    EXPECT_EQ(DS_find_ephemeral(original.edges[3], LOP_eph_recovery_tag), nullptr);
}

TEST_F(LopErrTopol, UnknownOrDeadTopologyEntersNothing)
{
    struct offer {
        const char* name;
        node* topol;
    };
    DS_free_any_ephemeral(face(4), LOP_eph_stored_tag);
    auto* dangling = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
    // The point exists only to obtain a tag that was once valid; the tag must be read before the
    // point is freed.
    node* gone = n(EUL_create_point({0, 0, 0}, DS_permanent));
    *dangling = DS_tag_of_node(gone);  // a tag naming no node once the point is freed
    DS_free(gone);
    DS_attach_ephemeral(face(5), dangling, LOP_eph_stored_tag);
    const std::vector<offer> offers = {
        {"null", nullptr},
        {"a body", n(body)},
        {"a new face", n(face(4))},
        {"a stored tag naming nothing", n(face(5))},
        {"a one-face pair", n(pointer_list({face(0)}))},
    };
    for (const offer& o : offers) {
        SCOPED_TRACE(o.name);
        LOP__add_err_topol(&rd, o.topol, 3);
        EXPECT_EQ(rd.state, 3);
        EXPECT_EQ(LIS_length(rd.err_topol), 0);
    }
    EXPECT_EQ(count_of("Topology is new face - not yet implemented, no tag added"), 1);
    // Of the five offers, the new face gives the other warning; the null, the body, the dead tag
    // and the one-face pair give these four.
    EXPECT_EQ(count_of("Not implemented for this topology, no tag added"), 4);
}

TEST_F(LopErrTopol, TheFullFlagRisesWhenTheLengthReachesTheMaximum)
{
    struct step {
        int max;
        node* topol;
        int full;
    };
    forget_stored(face(4));
    // The flag needs length and maximum to be equal: a length of 1 with a maximum of 0 leaves it
    // down, and the third step brings the length to 2 with a maximum of 2 and raises it.
    const std::vector<step> steps = {
        {0, n(face(0)), 0},  // entering something leaves a length of 1
        {0, n(face(4)), 0},  // entering nothing into a list of one
        {2, n(face(1)), 1},
    };
    for (const step& s : steps) {
        rd.max_failures = s.max;
        LOP__add_err_topol(&rd, s.topol, 5);
        EXPECT_EQ(rd.stop_on_failure, s.full);
    }
    // The length is now 3 against a maximum of 5, so this offer would not raise the flag; it stays
    // at 1 from the step before.
    rd.max_failures = 5;
    LOP__add_err_topol(&rd, n(face(2)), 5);
    EXPECT_EQ(rd.stop_on_failure, 1) << "never cleared here";

    // A second record is needed because the flag in rd is already up. TearDown knows only rd, so
    // this record's list is freed here.
    replace_data empty{};
    LOP__init_replace_data(&empty);
    LOP__add_err_topol(&empty, n(face(4)), 5);
    EXPECT_EQ(empty.stop_on_failure, 1) << "an offer entering nothing into an empty list with maximum 0";
    LIS_free(empty.err_topol);
}

TEST_F(LopErrTopol, ResetTakesOnlyZeroAndFifteen)
{
    LOP__add_err_topol(&rd, n(face(0)), 17);
    // A refused reset changes nothing: the state stays 17 and the list keeps its one entry.
    LOP__reset_err_topol(&rd, 3);
    EXPECT_EQ(count_of("Illegal state - not resetting replace_data"), 1);
    EXPECT_EQ(rd.state, 17);
    ASSERT_NE(rd.err_topol, nullptr);
    EXPECT_EQ(LIS_length(rd.err_topol), 1);
    LOP__reset_err_topol(&rd, 15);
    EXPECT_EQ(rd.state, 15);
    EXPECT_EQ(rd.err_topol, nullptr);
}

TEST_F(LopErrTopol, HollowPairsMapTheirFacesThroughTheKeys)
{
    hollow_data hd{};
    // Keys and images correspond by position, so face 0 is replaced by face 3. Face 1 is not among
    // the keys and stands for itself.
    LIST_s* keys = pointer_list({face(0)});
    LIST_s* images = pointer_list({face(3)});
    LOP__add_hollow_err_topol(&hd, n(pair(face(0), face(1))), 9, images, keys);
    LOP__add_hollow_err_topol(&hd, n(pair(face(0), face(1))), 9, images, keys);
    EXPECT_EQ(hd.state, 9);
    ASSERT_EQ(LIS_length(hd.err_topol), 1);
    // These are the faces' own tags, although both faces carry stored tags: the hollow form does
    // not go through the originals.
    EXPECT_EQ(entry_list(tags_of(hd.err_topol)[0]),
              (std::vector<int>{DS_tag_of_node(face(3)), DS_tag_of_node(face(1))}));
    LIS_free(hd.err_topol);
}

TEST_F(LopErrTopol, FacesMapToTheirPartnersByStoredTag)
{
    LIST_s* partners = nullptr;
    LOP_map_faces_by_stored_tag(&partners, reinterpret_cast<BODY_s*>(original.body), body,
                                pointer_list({face(1), face(2)}), 6);
    ASSERT_NE(partners, nullptr);
    EXPECT_EQ(entries(partners), (std::vector<void*>{original.faces[1], original.faces[2]}));
    const auto* type = static_cast<int*>(DS_find_ephemeral(original.faces[2], LOP_eph_face_type));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, 6);
    // Face 0 was not in the list of faces to map, yet its original has a link back, so the links
    // are not limited to the listed faces.
    const auto* back = static_cast<int*>(DS_find_ephemeral(original.faces[0], LOP_eph_stored_tag));
    ASSERT_NE(back, nullptr) << "the back links are laid";
    EXPECT_EQ(*back, DS_tag_of_node(face(0)));
}

}  // namespace
