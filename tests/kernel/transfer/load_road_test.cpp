// The load road: parts stored under their keys and unloaded come back by
// key (the part keeps its tag and partition), trees of stored parts load
// whole, and every refusal of the road leaves nothing of the file behind;
// the problem record in which a receive notes problems instead of failing.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using receive_test::ReceiveDriver;
using transfer_test::reports;

// Lets typed structs be passed to and compared with the functions that take any node. The cast
// keeps the address and checks nothing, so p must point to a node.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The part must be a body or an assembly: whatever is not a body is read as an assembly, without a
// check.
int state_of(const node* part)
{
    return DS_node_type(part) == BODY_nt ? reinterpret_cast<const BODY_s*>(part)->state
                                         : reinterpret_cast<const ASSEMBLY_s*>(part)->state;
}
// Returns a reference to the field itself, so a test can also set a key through it. The same
// precondition holds as for state_of.
KEY_s*& key_of(node* part)
{
    return DS_node_type(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->key
                                         : reinterpret_cast<ASSEMBLY_s*>(part)->key;
}
// The lengths are compared first, which keeps memcmp within both strings and makes "a" differ from
// "ab". A part without a key matches nothing, not even an empty text.
bool has_key(node* part, const std::string& text)
{
    const KEY_s* key = key_of(part);
    return key != nullptr && DS_variable_length(key) == static_cast<int>(text.size()) &&
           std::memcmp(key->string, text.data(), text.size()) == 0;
}
// Walks regions, their shells and the shells' faces. A whole cube gives 6, and an unloaded body
// gives 0 because its contents are gone.
int count_faces(BODY_s* body)
{
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) ++n;
    return n;
}
// Follows the assembly's own chain of instances, so the parts come in instance order and a part
// instanced twice is listed twice. The node must be an assembly.
std::vector<node*> instanced(node* assembly)
{
    std::vector<node*> out;
    for (INSTANCE_s* i = reinterpret_cast<ASSEMBLY_s*>(assembly)->sub_instance; i != nullptr; i = i->next_in_part)
        out.push_back(i->part);
    return out;
}

// Every face and every part of the store is held by a partition: no node
// of a load is left outside the model.
void expect_nothing_outside_partitions()
{
    // Goes through the tags and not the partitions, because a node that no partition holds could
    // not be reached from one.
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        const int type = DS_node_type(n);
        if (type != FACE_nt && type != BODY_nt && type != ASSEMBLY_nt) continue;
        // A face is judged by the part that owns it, a body or an assembly by itself.
        node* part = type == FACE_nt ? MOD_part_of_entity(n) : n;
        ASSERT_NE(part, nullptr) << "face " << t << " of no part";
        // Either lookup may name the partition; the node counts as outside when both give null.
        EXPECT_NE(DS_partition_of_node(part) != nullptr ? DS_partition_of_node(part) : MOD_partition_of_node(part),
                  nullptr)
            << "node " << t << " outside every partition";
    }
}

// A load opens its key as the file name, while a write appends the
// extension of a text transmit file: the written file takes the key's name.
void name_file_by_key(const std::string& key)
{
    // Works in the current directory and replaces a file already there under the key's name. A
    // missing source file throws, which ends the test at this point.
    std::filesystem::rename(key + ".xmt_txt", key);
}

// Writes the graph from `root` as the part file of `key`, then frees it.
void write_and_free(node* root, const char* key)
{
    // Transmits the graph as it stands, with the states, keys and sizes set by hand, so tests can
    // make files holding contradictions. A failed assertion leaves this helper but not the test
    // that called it.
    ASSERT_TRUE(DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 100112317", key,
                            static_cast<int>(std::strlen(key)), DS_xmt_type_part, DS_xmt_format_text, false, nullptr,
                            nullptr, false, 0));
    name_file_by_key(key);
    // The nodes are gathered first and freed after the walk, since freeing them on the way would
    // destroy pointers the traversal still has to follow.
    std::vector<node*> nodes;
    DS_traverse(
        root, [](node* n, node*, void* d) { static_cast<std::vector<node*>*>(d)->push_back(n); return 0; },
        [](node*, node*, void*) { return 0; }, false, &nodes, nullptr, DS_traverse_new_bit);
    for (node* n : nodes) DS_free(n);
}

// A hand-made assembly, as a file holds it, in `state` under `key`.
ASSEMBLY_s* keyed_assembly(assembly_builder& builder, int state, const char* key)
{
    ASSEMBLY_s* a = builder.assembly();
    a->state = static_cast<unsigned char>(state);
    // The length is passed without the terminating zero, which is also how has_key compares it.
    a->key = MOD_make_key(key, static_cast<int>(std::strlen(key)), DS_permanent);
    return a;
}

// The files "a" and "b": each an assembly stored under its key, instancing
// the other, unloaded, by key.
void write_files_naming_each_other()
{
    // Two passes, one per file, with the names exchanged.
    for (const auto& [key, other] : {std::pair{"a", "b"}, std::pair{"b", "a"}}) {
        assembly_builder builder;
        ASSEMBLY_s* own = keyed_assembly(builder, MOD_part_stored, key);
        // The other assembly is a mere placeholder with a key and the unloaded state. Loading "a"
        // therefore brings in an instance of an unloaded "b", whose contents are still to be
        // fetched from its own file.
        builder.instance(own, N(keyed_assembly(builder, MOD_part_unloaded, other)));
        write_and_free(N(own), key);
    }
}

// An assembly of the current partition unloaded under `key`.
node* unloaded_assembly(const char* key)
{
    ASSEMBLY_s* a = MOD_create_assembly(nullptr);
    a->key = MOD_make_key(key, static_cast<int>(std::strlen(key)), DS_permanent);
    // The state is set by hand on a new, empty assembly. Together with the key this is what a load
    // looks for when it fills a part already known in memory.
    a->state = MOD_part_unloaded;
    return N(a);
}

// The helpers follow a part's life: cube or assembly_of makes it, store writes its file, unload or
// forget takes it out of memory, and load brings it back by key. A part must be stored before it
// is unloaded, as afterwards its contents exist in the file alone.
class LoadRoad : public ReceiveDriver {
protected:
    // A cube body attached to the current partition.
    node* cube(vector offset = {0, 0, 0})
    {
        node* body = build_cube(false, offset).body;
        MOD_attach_to_partition(body, partition);
        return body;
    }
    // A new assembly of the current partition instancing the parts.
    node* assembly_of(std::initializer_list<node*> parts)
    {
        ASSEMBLY_s* a = MOD_create_assembly(partition);
        for (node* p : parts) {
            INSTANCE_s* made = nullptr;
            EXPECT_EQ(MOD_create_instance(&made, a, p, nullptr, 1, true), 0);
        }
        return N(a);
    }
    // Writes the part in store mode under `key`: stored, keeping the key.
    void store(node* part, const char* key)
    {
        // A return of 0 means success. The rename below completes the step, as a load would not
        // find the file under its extended name.
        ASSERT_EQ(DS_store_part(part, key, DS_xmt_format_text), 0);
        ASSERT_EQ(state_of(part), MOD_part_stored);
        name_file_by_key(key);
    }
    // The part leaves memory but for its node and key (state 5).
    void unload(node* part)
    {
        MOD_unload_part(part);
        ASSERT_EQ(state_of(part), MOD_part_unloaded);
    }
    // The part and the new parts it instances leave memory altogether.
    void forget(node* part)
    {
        // Unloading drops the contents and deleting removes the node that unload would have kept.
        // The file stays on disk, so the key can still be loaded, now with no part in memory that
        // holds it.
        MOD_unload_part(part);
        MOD_delete_part(part);
    }
    // Passes the key by address and length, so an empty key or one with a zero byte inside arrives
    // unshortened. Returns 0 or one of the MOD_rcv codes.
    int load(const std::string& key, node** out)
    {
        return MOD_load_keyed_part(out, nullptr, key.data(), static_cast<int>(key.size()), DS_xmt_format_text, false);
    }
};

TEST_F(LoadRoad, AFileOfOneBodyGivesThatBodyStoredAndOfTwoAnAssemblyInFileOrder)
{
    node* single = cube();
    ASSERT_EQ(DS_transmit_parts(1, &single, "one", DS_xmt_format_text, false, 0, false), 0);
    // The shift of 0.5 in x is what later tells the two bodies apart.
    node* pair[2] = {cube({0, 0, 0}), cube({0.5, 0, 0})};
    ASSERT_EQ(DS_transmit_parts(2, pair, "two", DS_xmt_format_text, false, 0, false), 0);
    name_file_by_key("one");
    name_file_by_key("two");

    node* one = nullptr;
    ASSERT_EQ(load("one", &one), 0);
    ASSERT_EQ(DS_node_type(one), BODY_nt);
    // The written body is still in memory but has no key, so the load makes a second body beside
    // it.
    EXPECT_NE(one, single);
    EXPECT_EQ(state_of(one), MOD_part_stored);
    EXPECT_TRUE(has_key(one, "one"));
    EXPECT_EQ(MOD_partition_of_node(one), partition);
    EXPECT_EQ(count_faces(reinterpret_cast<BODY_s*>(one)), 6);

    node* two = nullptr;
    ASSERT_EQ(load("two", &two), 0);
    ASSERT_EQ(DS_node_type(two), ASSEMBLY_nt);
    // A file of two bodies has no single part to return, so the load makes an assembly, which must
    // head the partition's chain of assemblies.
    EXPECT_EQ(world->assembly, reinterpret_cast<ASSEMBLY_s*>(two)) << "a new assembly of the current partition";
    const std::vector<node*> parts = instanced(two);
    ASSERT_EQ(parts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DS_node_type(parts[i]), BODY_nt);
        // The limit 0.25 lies midway between the offsets 0 and 0.5, so a single vertex shows which
        // cube this is.
        const double x = reinterpret_cast<BODY_s*>(parts[i])->vertex->point->pvec.x;
        EXPECT_EQ(x < 0.25, i == 0) << "instance " << i << " lists the bodies in file order";
    }
    EXPECT_TRUE(DS_check(2));
}

// The parts of a file are attached in the order of its parts list: each
// top-level part, and after an assembly the parts it instances. Each
// attach goes to the head of the partition's chain, so the body an
// assembly instances comes behind the top-level body after it.
TEST_F(LoadRoad, PartsAttachInTheOrderOfEachTopLevelPartAndWhatItInstances)
{
    node* inner = cube({0, 0, 0});
    node* outer_assembly = assembly_of({inner});
    node* beside = cube({0.5, 0, 0});
    node* written[2] = {outer_assembly, beside};
    ASSERT_EQ(DS_transmit_parts(2, written, "ordered", DS_xmt_format_text, false, 0, false), 0);
    // Remembers the head of the chain. New bodies are put in front of it, so the walk further down
    // stops here and collects just the received ones.
    BODY_s* before = world->body;

    // Here the file keeps its extension, because the receive is given the full file name and not a
    // key.
    std::vector<node*> parts;
    ASSERT_EQ(receive("ordered.xmt_txt", DS_xmt_format_text, &parts), 0);
    // The list returned holds the top-level parts alone; the body inside the assembly is reached
    // through its instance.
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(DS_node_type(parts[0]), ASSEMBLY_nt);
    ASSERT_EQ(DS_node_type(parts[1]), BODY_nt);
    std::vector<BODY_s*> received;
    for (BODY_s* b = world->body; b != nullptr && b != before; b = b->next) received.push_back(b);
    ASSERT_EQ(received.size(), 2u);
    // The bodies are attached as inner, then beside. Each goes to the head, so the chain reads
    // beside, inner, then the bodies from before.
    EXPECT_EQ(N(received[0]), parts[1]) << "the top-level body, attached last, heads the chain";
    EXPECT_EQ(N(received[1]), instanced(parts[0]).at(0)) << "the instanced body was attached before it";
    EXPECT_TRUE(DS_check(2));
}

// Sets up one part or file for each refusal, then runs all loads in the same store, so anything a
// refused load left behind would show in the node count.
TEST_F(LoadRoad, RefusalsLeaveNothingOfTheFile)
{
    // A stored body still in memory: its key gives 1 without a file.
    node* held = cube();
    store(held, "held");
    // With the file gone, the expected status can come from nowhere but the part in memory.
    std::filesystem::remove("held");
    // A body unloaded under a key whose file holds an assembly.
    store(assembly_of({cube()}), "mixed");
    // Without this the stored assembly would still hold the key "mixed", and the load would meet
    // it instead of the body below.
    forget(N(world->assembly));
    node* unloaded_body = cube();
    // Gives the body the key of the assembly's file and marks it unloaded by hand. The load then
    // finds a body to fill and an assembly to fill it with.
    key_of(unloaded_body) = MOD_make_key("mixed", 5, DS_permanent);
    reinterpret_cast<BODY_s*>(unloaded_body)->state = MOD_part_unloaded;
    // A stored assembly holding a modified body.
    {
        assembly_builder builder;
        ASSEMBLY_s* archive = keyed_assembly(builder, MOD_part_stored, "archive");
        cube_nodes modified = build_cube(false);
        // Set by hand, since a modified part inside a stored one is the contradiction that the
        // load has to report.
        reinterpret_cast<BODY_s*>(modified.body)->state = MOD_part_modified;
        builder.instance(archive, modified.body);
        write_and_free(N(archive), "archive");
    }
    // A key holding a NUL byte would name the file of the key before it.
    store(cube(), "cube");
    // The newest cube heads the chain, so this forgets the one just stored. Its file stays: if the
    // key were cut at the zero byte, the load would find that file and succeed.
    forget(N(world->body));

    struct refusal {
        const char* name;
        // A std::string, as the key with the zero byte is made with an explicit length of 6 and
        // would end after "cube" as a C string.
        std::string key;
        int status;
        // The format of the report expected along with the status, or null where no particular
        // report is looked for.
        const char* report;
    };
    const refusal cases[] = {
        {"stored part in memory", "held", MOD_rcv_already_stored, nullptr},
        {"keyed part of another type", "mixed", MOD_rcv_keyed_type_differs, nullptr},
        {"modified part inside a stored one", "archive", MOD_rcv_internal, "$part found in archived part"},
        {"NUL byte inside the key", std::string("cube\0x", 6), MOD_rcv_bad_key, nullptr},
        {"empty key", "", MOD_rcv_bad_key, nullptr},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        // Counted anew for each row, after the set-up, so that the held and unloaded parts are
        // part of the base.
        const int before = permanent_nodes();
        // Starts as some non-null address, so the null checked below must have been written by the
        // load itself.
        node* out = reinterpret_cast<node*>(&out);
        EXPECT_EQ(load(c.key, &out), c.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(permanent_nodes(), before) << "nothing of the file is left";
        EXPECT_TRUE(DS_check(2));
        // Set when one of the reports has the row's format. For a row without one it stays false,
        // which is what the comparison then expects.
        bool reported = false;
        for (const auto& r : reports()) reported = reported || (c.report != nullptr && r.format == c.report);
        EXPECT_EQ(reported, c.report != nullptr);
    }
    // The parts a refused load ran into must be as before: one still stored, the other still
    // waiting to be loaded.
    EXPECT_EQ(state_of(held), MOD_part_stored);
    EXPECT_EQ(state_of(unloaded_body), MOD_part_unloaded);
}

TEST_F(LoadRoad, ATwoLevelTreeStoredAndUnloadedLoadsWholeUnderItsTags)
{
    node* body = cube();
    node* sub = assembly_of({body});
    node* top = assembly_of({sub});
    // Stored from the bottom up, so each assembly is written when the part it instances is already
    // stored under its key.
    store(body, "body");
    store(sub, "sub");
    store(top, "top");
    // The tags are noted because they outlast the load, while a node pointer need not: the parts
    // are looked up again by tag afterwards.
    const int tags[3] = {DS_tag_of_node(top), DS_tag_of_node(sub), DS_tag_of_node(body)};
    unload(top);
    unload(sub);
    unload(body);

    node* loaded = nullptr;
    // One call on the top has to fetch all three files, since sub and body are unloaded as well.
    ASSERT_EQ(MOD_load_part_tree(&loaded, top, DS_xmt_format_text, false), 0);
    top = DS_node_of_tag(tags[0]);
    EXPECT_EQ(loaded, top);
    ASSERT_EQ(DS_node_type(top), ASSEMBLY_nt);
    const std::vector<node*> level1 = instanced(top);
    ASSERT_EQ(level1.size(), 1u);
    // The instance must lead to the part that held the tag before, not to a copy brought in by the
    // file of top.
    EXPECT_EQ(level1[0], DS_node_of_tag(tags[1]));
    ASSERT_EQ(DS_node_type(level1[0]), ASSEMBLY_nt);
    const std::vector<node*> level2 = instanced(level1[0]);
    ASSERT_EQ(level2.size(), 1u);
    EXPECT_EQ(level2[0], DS_node_of_tag(tags[2]));
    ASSERT_EQ(DS_node_type(level2[0]), BODY_nt);
    EXPECT_EQ(count_faces(reinterpret_cast<BODY_s*>(level2[0])), 6);
    // In the same order as tags, so one index serves both.
    const char* keys[3] = {"top", "sub", "body"};
    for (int i = 0; i < 3; ++i) {
        node* p = DS_node_of_tag(tags[i]);
        EXPECT_EQ(state_of(p), MOD_part_stored) << keys[i];
        EXPECT_TRUE(has_key(p, keys[i])) << keys[i];
        EXPECT_EQ(MOD_partition_of_node(p), partition) << keys[i];
    }
    // The stored sub-parts the files carry with their contents were dropped
    // for the parts held under their keys, contents and all.
    expect_nothing_outside_partitions();
    // A copy of the cube left over from the file of sub would appear here as a second body.
    int bodies = 0;
    for (BODY_s* b = world->body; b != nullptr; b = b->next) ++bodies;
    EXPECT_EQ(bodies, 1);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(LoadRoad, APartitionLoadsEachOfItsUnloadedParts)
{
    // Neither body is instanced by an assembly, so the load must find them through the partition
    // itself.
    node* bodies[2] = {cube(), cube({0.5, 0, 0})};
    const char* keys[2] = {"first", "second"};
    int tags[2];
    for (int i = 0; i < 2; ++i) {
        store(bodies[i], keys[i]);
        unload(bodies[i]);
        // Can be taken after the unload, as the node and its tag remain; the pointer in bodies is
        // not used once the load has run.
        tags[i] = DS_tag_of_node(bodies[i]);
    }
    ASSERT_TRUE(GMU_ensure_partition_loaded(partition));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(keys[i]);
        node* body = DS_node_of_tag(tags[i]);
        EXPECT_EQ(state_of(body), MOD_part_stored);
        EXPECT_TRUE(has_key(body, keys[i]));
        EXPECT_EQ(count_faces(reinterpret_cast<BODY_s*>(body)), 6);
    }
    EXPECT_TRUE(DS_check(2));
}

// Loads the pair first one by one and then as a tree. The cycle must be noticed when the second
// file is read, because either file alone is sound.
TEST_F(LoadRoad, FilesNamingEachOtherByKeyEndAsACycle)
{
    write_files_naming_each_other();

    // One load at a time: a is loaded, instancing b unloaded; loading b
    // would make a instance itself and is refused.
    node* a = unloaded_assembly("a");
    const int a_tag = DS_tag_of_node(a);
    node* out = nullptr;
    // The key matches the unloaded assembly in memory, so the load fills that one and its tag
    // stays the same.
    ASSERT_EQ(load("a", &out), 0);
    EXPECT_EQ(DS_tag_of_node(out), a_tag);
    const std::vector<node*> b = instanced(out);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(state_of(b[0]), MOD_part_unloaded);
    const int before = permanent_nodes();
    // The file of b instances a, and a already instances b, so accepting it would close the ring
    // a, b, a.
    EXPECT_EQ(load("b", &out), MOD_rcv_cyclic_assembly);
    EXPECT_EQ(permanent_nodes(), before);
    // The refused part stays unloaded under its key, with nothing half loaded.
    EXPECT_EQ(state_of(b[0]), MOD_part_unloaded);
    EXPECT_TRUE(DS_check(2));

    // The tree load from either end stops at the same refusal.
    while (world->assembly != nullptr) forget(N(world->assembly));
    // Both assemblies now wait unloaded and the tree load is given a alone; it has to go on to b
    // by itself to meet the cycle.
    node* first = unloaded_assembly("a");
    unloaded_assembly("b");
    EXPECT_EQ(MOD_load_part_tree(&out, first, DS_xmt_format_text, false), MOD_rcv_cyclic_assembly);
    EXPECT_TRUE(DS_check(2));
}

// ---------------------------------------------------------------------------
// Problem records
// ---------------------------------------------------------------------------

TEST_F(LoadRoad, ASizeMismatchIsNotedInAProblemRecordAndTheReceiveGoesOn)
{
    cube_nodes cube = build_cube(false);
    // Differs from the session's value by one part in 10^13, about 450 times the spacing of
    // doubles near 1. Rounding cannot swallow it, and the file counts as made at another size.
    reinterpret_cast<BODY_s*>(cube.body)->res_linear = RES_linear() * (1 + 1e-13);
    write_and_free(cube.body, "sized");

    int n = 0;
    node** parts = nullptr;
    // Without a record there is nowhere to note the problem, so it becomes the status and no parts
    // are returned.
    EXPECT_EQ(MOD__receive_parts(&n, &parts, nullptr, "sized", DS_xmt_format_text, false, false),
              MOD_rcv_size_mismatch);
    EXPECT_EQ(parts, nullptr);

    const unsigned char options[2] = {0, 0};
    MOD_problems problems{options, nullptr, nullptr, nullptr};
    // The same file with a record: the mismatch moves into the record, the status is 0 and the
    // part arrives.
    ASSERT_EQ(MOD__receive_parts(&n, &parts, &problems, "sized", DS_xmt_format_text, false, false), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(DS_node_type(parts[0]), BODY_nt);
    // The array belongs to the caller and is freed here; the received body is not freed with it.
    DS_free(parts);
    ASSERT_NE(problems.first, nullptr);
    // A mismatch of size concerns the file as a whole, so the entry has neither an entity nor a
    // position.
    EXPECT_EQ(problems.first->type, 0);
    EXPECT_EQ(problems.first->entities, nullptr);
    EXPECT_TRUE(vector_is_null(problems.first->position));
    EXPECT_EQ(problems.first->next, nullptr);
    EXPECT_EQ(problems.second, nullptr);
}

TEST_F(LoadRoad, ProblemsOfOnePartGatherAndOthersChainInOrder)
{
    cube_nodes one = build_cube(false);
    cube_nodes other = build_cube(false, {0.5, 0, 0});
    MOD_attach_to_partition(one.body, partition);
    MOD_attach_to_partition(other.body, partition);
    const vector at{1, 2, 3};

    // The last field, the frame, is null here; the test after this one gives the record a frame.
    MOD_problems problems{nullptr, nullptr, nullptr, nullptr};
    // The calls build up step by step: the first opens a problem with a list of one face, the
    // second adds a face to it, and the third repeats that face and changes nothing. The fourth
    // has the same type but a face of another body, so it opens a new problem. The fifth passes
    // true and goes to the second chain.
    MOD__update_problems(&problems, 5, one.faces[0], null_vector, false);
    MOD__update_problems(&problems, 5, one.faces[1], null_vector, false);
    MOD__update_problems(&problems, 5, one.faces[1], null_vector, false);
    MOD__update_problems(&problems, 5, other.faces[0], null_vector, false);
    MOD__update_problems(&problems, 9, one.faces[2], at, true);
    // Cleared here so that the single report counted at the end must come from the two calls
    // below.
    reports().clear();
    // Type 12 is not known to the record: it is reported as a mild error, yet still chained, with
    // the edge itself in place of a list.
    MOD__update_problems(&problems, 12, one.edges[0], at, false);
    // A null record is accepted and ignored; this face must turn up in neither chain.
    MOD__update_problems(nullptr, 5, one.faces[3], at, false);

    struct expected {
        int type;
        std::vector<node*> entities;  // of the list, or the entity itself
        bool listed;
    };
    const std::vector<expected> first = {
        {5, {one.faces[0], one.faces[1]}, true}, {5, {other.faces[0]}, true}, {12, {one.edges[0]}, false}};
    // Compares one chain with the wanted problems in order. A failed ASSERT leaves the lambda
    // alone, so the other chain is still checked.
    const auto check_chain = [](MOD_problem* chain, const std::vector<expected>& wanted) {
        std::size_t k = 0;
        for (MOD_problem* p = chain; p != nullptr; p = p->next, ++k) {
            SCOPED_TRACE(k);
            // Must come before wanted is indexed, as a chain that is too long would read past its
            // end.
            ASSERT_LT(k, wanted.size());
            EXPECT_EQ(p->type, wanted[k].type);
            if (!wanted[k].listed) {
                EXPECT_EQ(p->entities, wanted[k].entities[0]);
                continue;
            }
            ASSERT_EQ(DS_node_type(p->entities), LIST_nt);
            auto* list = reinterpret_cast<LIST_s*>(p->entities);
            ASSERT_EQ(list->list_length, static_cast<int>(wanted[k].entities.size()));
            // List positions count from 1 and the vector from 0, hence the i - 1.
            for (int i = 1; i <= list->list_length; ++i) EXPECT_EQ(LIS_pointer_at(list, i), wanted[k].entities[i - 1]);
        }
        // Catches a chain that is too short, which the loop would pass without complaint.
        EXPECT_EQ(k, wanted.size());
    };
    check_chain(problems.first, first);
    check_chain(problems.second, {{9, {one.faces[2]}, true}});
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].format, "Unknown problem type");
    EXPECT_EQ(reports()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(problems.second->position.x, 1);
}

TEST_F(LoadRoad, WithAFrameEveryProblemAndListOutlivesTheFrameItWasMadeIn)
{
    cube_nodes cube = build_cube(false);
    MOD_attach_to_partition(cube.body, partition);
    // Two nested levels: the frame is allocated after this mark, and the problems are noted after
    // the inner one. Clearing the inner level drops what was made there unless it was placed with
    // the frame.
    node* outer = DS_temp_mark();
    auto* frame = static_cast<node*>(DS_alloc(8, 2, nullptr));
    MOD_problems problems{nullptr, nullptr, nullptr, frame};
    node* inner = DS_temp_mark();
    // A temporary list of the inner level that is handed to the record, so it has to be moved out
    // of reach of the clear as well.
    LIST_s* given = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(given, cube.edges[0]);
    MOD__update_problems(&problems, 5, cube.faces[0], null_vector, false);
    MOD__update_problems(&problems, 5, cube.faces[1], null_vector, false);
    MOD__update_problems(&problems, 8, N(given), null_vector, true);
    MOD__update_problems(&problems, 0, nullptr, null_vector, false);
    // Must come before the checks, since before the clear even a wrongly placed block would still
    // be there.
    DS_temp_clear(inner);

    // Type 5 with its list of two faces and type 0 without an entity stand in the first chain,
    // type 8 with the given list in the second: three problems and two lists make five blocks.
    std::vector<const void*> blocks;
    for (MOD_problem* chain : {problems.first, problems.second})
        for (MOD_problem* p = chain; p != nullptr; p = p->next) {
            blocks.push_back(p);
            if (p->entities != nullptr && DS_node_type(p->entities) == LIST_nt) blocks.push_back(p->entities);
        }
    ASSERT_EQ(blocks.size(), 5u) << "three problems, a list of two faces and the given list";
    for (const void* b : blocks) EXPECT_TRUE(DS_validate(b, 1000)) << "a block of the record was cleared with its frame";
    EXPECT_EQ(reinterpret_cast<LIST_s*>(problems.first->entities)->list_length, 2);
    // The record keeps the very list it was given, not a copy.
    EXPECT_EQ(problems.second->entities, N(given));
    // The frame and everything placed with it go together here, so the record must not be used
    // after this.
    DS_temp_clear(outer);
    EXPECT_TRUE(DS_check(2));
}

// ---------------------------------------------------------------------------
// Through the interface
// ---------------------------------------------------------------------------

class StoredInSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything can fail, because TearDown runs after a failed SetUp too and needs
        // it to go back.
        old_directory = std::filesystem::current_path();
        // An array and not a pointer to a literal, as mkdtemp writes the final name over the X's.
        char pattern[] = "/tmp/load_road_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // Keys are opened as relative file names, so the test has to run inside the directory
        // where its files are written.
        std::filesystem::current_path(directory);
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        // Setting SHOW in the environment prints the error reports, which are otherwise kept
        // silent because some tests provoke them.
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        ASSERT_EQ(n_parts, 1);
        tag = tags[0];
        // The array returned by the interface belongs to the caller; the one tag needed has been
        // copied out.
        std::free(tags);
    }
    void TearDown() override
    {
        // The session ends first, then the directory is left, and last it is removed, so nothing
        // is working in it any more.
        EXPECT_EQ(GM_session_stop(), 0);
        std::filesystem::current_path(old_directory);
        std::filesystem::remove_all(directory);
    }
    // Looked up on each call, since a load may put another node under the same tag and a stored
    // pointer would then be stale.
    node* part() const { return DS_node_of_tag(tag); }

    int tag = 0;
    std::filesystem::path old_directory, directory;
};

TEST_F(StoredInSession, AnUnloadedCubeIsLoadedByTheNextEntityCallUnderItsTagAndPartition)
{
    ASSERT_EQ(DS_store_part(part(), "stored", DS_xmt_format_text), 0);
    name_file_by_key("stored");
    // Noted before the unload, to be compared once another partition has become the current one.
    PARTITION_s* old_partition = MOD_partition_of_node(part());
    MOD_unload_part(part());
    ASSERT_EQ(state_of(part()), MOD_part_unloaded);
    ASSERT_EQ(count_faces(reinterpret_cast<BODY_s*>(part())), 0);
    PARTITION_s* other = MOD_make_model_partition();
    // With a different partition current, a load that attached the body to the current one would
    // fail the check below.
    ASSERT_EQ(MOD_set_current_partition(other), 0);

    int n = -1;
    // The number of attributes does not matter; the call is there because looking up the entity
    // makes the interface load the unloaded body first.
    ASSERT_EQ(GM_ENTITY_ask_attribs(tag, 0, &n, nullptr), 0);
    node* body = part();
    ASSERT_EQ(DS_node_type(body), BODY_nt);
    EXPECT_EQ(state_of(body), MOD_part_stored);
    EXPECT_TRUE(has_key(body, "stored"));
    EXPECT_EQ(count_faces(reinterpret_cast<BODY_s*>(body)), 6);
    EXPECT_EQ(MOD_partition_of_node(body), old_partition);
    EXPECT_TRUE(DS_check(2));
}

// Drives three refusals through the same interface call, each needing a different state of the
// files and keys.
TEST_F(StoredInSession, LoadFailuresBecomeTheirInterfaceErrors)
{
    // A body unloaded without its key.
    ASSERT_EQ(DS_store_part(part(), "body", DS_xmt_format_text), 0);
    name_file_by_key("body");
    MOD_unload_part(part());
    // A reference into the body's node, used again for the later cases. It stays valid because the
    // refused loads leave that node in place.
    KEY_s*& key = reinterpret_cast<BODY_s*>(part())->key;
    DS_free(key);
    // Cleared at once, as the node would otherwise point to a freed key.
    key = nullptr;
    int n = 0;
    EXPECT_EQ(GM_ENTITY_ask_attribs(tag, 0, &n, nullptr), GM_ERROR_bad_key);
    EXPECT_EQ(state_of(part()), MOD_part_unloaded);

    // A body unloaded under the key of an assembly's file.
    write_files_naming_each_other();
    // The key now names a file that exists but holds an assembly, so the load gets as far as
    // comparing types.
    key = MOD_make_key("a", 1, DS_permanent);
    EXPECT_EQ(GM_ENTITY_ask_attribs(tag, 0, &n, nullptr), GM_ERROR_keyed_part_mismatch);
    EXPECT_EQ(state_of(part()), MOD_part_unloaded);

    // The second of two files naming each other.
    DS_free(key);
    // The body gives up the key "a" before an unloaded assembly takes it, so a single part answers
    // to that key in the next load.
    key = nullptr;
    const int a = DS_tag_of_node(unloaded_assembly("a"));
    ASSERT_EQ(GM_ENTITY_ask_attribs(a, 0, &n, nullptr), 0);
    // Fetched by tag after the load has run, so the list is that of the loaded assembly.
    const std::vector<node*> b = instanced(DS_node_of_tag(a));
    ASSERT_EQ(b.size(), 1u);
    // Loading a worked because b was a mere placeholder; loading b would make a an indirect part
    // of itself.
    EXPECT_EQ(GM_ENTITY_ask_attribs(DS_tag_of_node(b[0]), 0, &n, nullptr), GM_ERROR_cyclic_assy);
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
