// The partition transmit and the receive of the deltas that follow its
// marks: a partition with marks R (root), A and B, whose deltas live in an
// in-memory delta store, is written with its deltas and the deltas stream is
// read back into new deltas.
#include "receive_driver_fixture.h"
#include "cube_fixture.h"

#include "kernel/data/mod_services.h"
#include "kernel/model/ds.h"
#include "kernel/model/gmf.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/model/partition_rollback_fixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using rollback_test::store;

class PartitionTransmit : public transfer_test::StartedStore {
protected:
    void SetUp() override
    {
        // The scratch directory and schema module as every transmit test,
        // then a node store that logs into the partition chains.
        StartedStore::SetUp();
        node_store_test::stop_node_store();
        ASSERT_NO_FATAL_FAILURE(node_store_test::start_node_store(true));
        ASSERT_EQ(DS__sch_init(1), 1);
        store() = rollback_test::delta_store{};
        GMF_register_delta_callbacks(rollback_test::open_for_write, rollback_test::open_for_read,
                                     rollback_test::close, rollback_test::write, rollback_test::read,
                                     rollback_test::remove);
        RES_init(2);
        ASSERT_EQ(RES_init(1), 1);
        WORLD_s* world = nullptr;
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    }
    void TearDown() override
    {
        GMF_register_delta_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        RES_init(2);
        StartedStore::TearDown();
    }

    node* point(double x)
    {
        auto* pt = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        pt->pvec = vector{x, 1, 2};
        EXPECT_EQ(MOD_attach_to_partition(reinterpret_cast<node*>(pt), partition), 1);
        return reinterpret_cast<node*>(pt);
    }

    // R, then two points and mark A, then a changed and a new point and
    // mark B.
    void build_marks()
    {
        first = point(1);
        point(2);
        a = DS_new_pmark(partition);
        ASSERT_NE(a, nullptr);
        DS_log_if_old(first);
        reinterpret_cast<POINT_s*>(first)->pvec.x = 10;
        point(3);
        b = DS_new_pmark(partition);
        ASSERT_NE(b, nullptr);
    }

    static std::vector<PMARK_s*> marks_of(PARTITION_s* p)
    {
        PMARK_s** array = nullptr;
        const int n = DS_pmarks_of_partition(&array, p);
        std::vector<PMARK_s*> out(array, array + n);
        DS_free(array);
        return out;
    }

    // Reads the partition stream of `key` for its tag list (its nodes are
    // freed), then the deltas stream, which continues the partition's
    // numbering; answers the deltas stream's root (null on failure,
    // `DS_state` set).
    static node* receive_deltas(const std::string& written_key, int format)
    {
        const bool text = format == DS_xmt_format_text;
        const std::string partition_key = written_key + (text ? ".xmp_txt" : ".xmp_bin");
        char* comment = DS_receive_start(partition_key.c_str(), static_cast<int>(partition_key.size()),
                                         DS_xmt_type_partition, format, false);
        EXPECT_NE(comment, nullptr) << "partition stream, DS_state " << DS_state();
        if (comment == nullptr) return nullptr;
        DS_free(comment);
        EXPECT_NE(DS_receive_continue(nullptr, nullptr, nullptr), nullptr);
        const std::vector<int> tags = DS__rcv_received_tags();
        node* tag_list = DS_receive_end(true);
        for (const int tag : tags)
            if (node* n = DS_node_of_tag(tag)) DS_free(n);
        const std::string key = written_key + (text ? ".xmd_txt" : ".xmd_bin");
        comment = DS_receive_start(key.c_str(), static_cast<int>(key.size()), DS_xmt_type_deltas, format, false);
        node* root = nullptr;
        if (comment != nullptr) {
            DS_free(comment);
            root = DS_receive_continue(nullptr, nullptr, tag_list);
            if (root != nullptr) DS_receive_end(false);
        }
        DS_receive_abandon();
        if (tag_list != nullptr) DS_free(tag_list);
        return root;
    }

    // The name a partition file written under `key` has.
    static std::string partition_file(const std::string& key, int format)
    {
        return key + (format == DS_xmt_format_text ? ".xmp_txt" : ".xmp_bin");
    }

    // Writes the partition with its deltas in `format`, receives it into a
    // restarted node store for rollback and rolls to every received mark.
    void receive_for_rollback_and_roll(int format);

    PARTITION_s* partition = nullptr;
    node* first = nullptr;
    PMARK_s* a = nullptr;
    PMARK_s* b = nullptr;
};

TEST_F(PartitionTransmit, DeltasAskedOfAPartitionOffItsMarkWriteNothing)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    point(4);  // a change since B
    ASSERT_FALSE(partition->at_pmark);
    const auto before = std::filesystem::directory_iterator(directory);
    EXPECT_EQ(DS_transmit_partition(partition, "off", DS_xmt_format_text, false, 1), DS_xmt_partition_not_at_pmark);
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().rfind("off", 0), std::string::npos) << entry.path();
}

TEST_F(PartitionTransmit, DeltasReadBackAsNewDeltasOfTheSameShape)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    struct shape {
        int n_new, n_del, n_mod;
        std::size_t bytes;
    };
    std::map<int, shape> sent;  // by mark id
    for (PMARK_s* m : marks_of(partition))
        if (m->delta_key != 0)
            sent[m->id] = {m->n_new_nodes, m->n_del_nodes, m->n_copy_mod_nodes, store().deltas[m->delta_key].size()};
    ASSERT_EQ(sent.size(), 2u) << "A and B carry deltas";

    for (const int format : {DS_xmt_format_text, DS_xmt_format_binary}) {
        SCOPED_TRACE(format);
        const std::string key = format == DS_xmt_format_text ? "whole_t" : "whole_b";
        ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), format, false, 1), 0);
        const std::size_t kept = store().deltas.size();
        node* root = receive_deltas(key, format);
        ASSERT_NE(root, nullptr) << "DS_state " << DS_state();
        ASSERT_EQ(DS_node_type(root), PARTITION_nt);
        auto* received = reinterpret_cast<PARTITION_s*>(root);
        std::vector<PMARK_s*> marks = marks_of(received);
        ASSERT_EQ(marks.size(), 3u) << "R, A and B";
        int with_delta = 0;
        for (PMARK_s* m : marks) {
            if (m->delta_key == 0) continue;
            ++with_delta;
            ASSERT_EQ(sent.count(m->id), 1u) << "mark id " << m->id;
            const shape& s = sent[m->id];
            EXPECT_EQ(m->n_new_nodes, s.n_new) << "mark " << m->id;
            EXPECT_EQ(m->n_del_nodes, s.n_del) << "mark " << m->id;
            EXPECT_EQ(m->n_copy_mod_nodes, s.n_mod) << "mark " << m->id;
            EXPECT_EQ(store().deltas[m->delta_key].size(), s.bytes) << "stored delta of mark " << m->id;
        }
        EXPECT_EQ(with_delta, 2);
        EXPECT_EQ(store().deltas.size(), kept + 2) << "one new delta per mark that carried one";
    }
}

TEST_F(PartitionTransmit, PathModeWritesOnlyTheMarksOnThePath)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    // Back to A and a branch C beside B: the path from C is R, A, C.
    int nc = 0, nch = 0, nr = 0;
    int *c = nullptr, *ch = nullptr, *r = nullptr;
    ASSERT_EQ(DS_roll_to_pmark(a, &nc, &c, &nch, &ch, &nr, &r), 0);
    for (int* arr : {c, ch, r})
        if (arr != nullptr) DS_free(arr);
    point(5);
    PMARK_s* branch = DS_new_pmark(partition);
    ASSERT_NE(branch, nullptr);
    ASSERT_EQ(marks_of(partition).size(), 4u);

    ASSERT_EQ(DS_transmit_partition(partition, "path", DS_xmt_format_text, false, 2), 0);
    node* root = receive_deltas("path", DS_xmt_format_text);
    ASSERT_NE(root, nullptr) << "DS_state " << DS_state();
    std::vector<int> ids;
    for (PMARK_s* m : marks_of(reinterpret_cast<PARTITION_s*>(root))) ids.push_back(m->id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{partition->current_pmark->preceding->preceding->id, a->id, branch->id}));
}

TEST_F(PartitionTransmit, ADamagedDeltasFileLeavesNoNodeAndNoNewDelta)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    ASSERT_EQ(DS_transmit_partition(partition, "cut", DS_xmt_format_binary, false, 1), 0);
    std::filesystem::path deltas_file;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind("cut", 0) == 0 &&
            transfer_test::read_file(entry.path()).find("(deltas)") != std::string::npos)
            deltas_file = entry.path();
    ASSERT_FALSE(deltas_file.empty());
    const std::string whole = transfer_test::read_file(deltas_file);
    const std::size_t body = whole.size() - transfer_test::body_of(whole).size();
    DS_statistics_t s{};
    DS_statistics(&s);
    const int blocks = s.permanent_blocks;
    const auto keys = store().deltas;
    // Cut at points through the delta sections: each fails, and the
    // store and the delta store are as before.
    for (const std::size_t keep : {body + 120, body + 160, body + 200, whole.size() - 12, whole.size() - 3}) {
        if (keep >= whole.size()) continue;
        SCOPED_TRACE(keep);
        transfer_test::write_file(deltas_file, std::string_view(whole).substr(0, keep));
        EXPECT_EQ(receive_deltas("cut", DS_xmt_format_binary), nullptr);
        EXPECT_EQ(DS_state(), DS_state_corrupt);
        DS_statistics(&s);
        EXPECT_EQ(s.permanent_blocks, blocks);
        EXPECT_EQ(store().deltas.size(), keys.size()) << "no delta of the failed receive is left";
        for (const auto& [k, bytes] : keys) EXPECT_EQ(store().deltas.count(k), 1u) << "delta " << k << " kept";
    }
}

TEST(PartitionReceiveVersions, CompatibilityOfAFileWithTheRunningModeller)
{
    struct row {
        const char* name;
        int v, s, expected;
    };
    const row rows[] = {
        {"the current schema", 1001123, 10004, 2},
        {"the current schema from another major version", 900000, 10004, 2},
        {"a schema before the rollback-data change", 1000000, 9000, 3},
        {"a schema at the change, this major version", 1000000, 9008, 1},
        {"a schema after the change, another major version", 900000, 9500, 0},
    };
    for (const row& r : rows) EXPECT_EQ(MOD__rcv_compatibility(r.v, r.s), r.expected) << r.name;
    EXPECT_TRUE(MOD__schema_change_between(9007, 9008));
    EXPECT_TRUE(MOD__schema_change_between(10004, 8008));
    EXPECT_FALSE(MOD__schema_change_between(9008, 10004));
    EXPECT_EQ(MOD__major_version(1001123), 10);
}

TEST_F(PartitionTransmit, APartitionOfABodyComesBackAsANewPartition)
{
    const cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    for (const int format : {DS_xmt_format_text, DS_xmt_format_binary}) {
        SCOPED_TRACE(format);
        const std::string key = format == DS_xmt_format_text ? "cube_t" : "cube_b";
        ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), format, false, 0), 0);
        PARTITION_s* received = nullptr;
        int mode = 0;
        ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, format).c_str(), format, false, &mode, false), 0);
        ASSERT_NE(received, nullptr);
        EXPECT_NE(received, partition);
        auto* world = reinterpret_cast<WORLD_s*>(received->model_data);
        ASSERT_EQ(DS_node_type(world), WORLD_nt);
        ASSERT_NE(world->body, nullptr);
        EXPECT_EQ(world->body->next, nullptr);
        receive_test::graph_comparison same(0);
        same.compare(cube.body, reinterpret_cast<node*>(world->body));
        EXPECT_GT(same.nodes(), 50u);
        EXPECT_EQ(MOD_receive_deltas(received), MOD_rcv_no_rollback_data) << "received without rollback";
    }
}

TEST_F(PartitionTransmit, AFileThatIsNoPartitionIsRefusedAndLeavesNothing)
{
    const cube_nodes cube = build_cube(false);
    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "just_a_part", DS_xmt_format_text, false, 0, false), 0);
    // The part file under the partition file's name: its root is no WORLD.
    std::filesystem::path part_file;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind("just_a_part", 0) == 0) part_file = entry.path();
    ASSERT_EQ(DS_transmit_partition(partition, "wrong_root", DS_xmt_format_text, false, 0), 0);
    std::filesystem::path partition_file;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind("wrong_root", 0) == 0) partition_file = entry.path();
    const std::string part = transfer_test::read_file(part_file);
    const std::string whole = transfer_test::read_file(partition_file);
    const std::string header = whole.substr(0, whole.size() - transfer_test::body_of(whole).size());
    transfer_test::write_file(partition_file, header + transfer_test::body_of(part));
    DS_statistics_t s{};
    DS_statistics(&s);
    const int blocks = s.permanent_blocks;
    PARTITION_s* received = nullptr;
    int mode = 0;
    EXPECT_EQ(MOD_receive_partition(&received, "wrong_root.xmp_txt", DS_xmt_format_text, false, &mode, false), MOD_rcv_corrupt);
    EXPECT_EQ(received, nullptr);
    DS_statistics(&s);
    EXPECT_EQ(s.permanent_blocks, blocks);
}

// The file of `key` (any kind) in the scratch directory whose text holds
// `marker`.
std::filesystem::path file_holding(const std::filesystem::path& directory, const std::string& key,
                                   const std::string& marker)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind(key, 0) == 0 &&
            transfer_test::read_file(entry.path()).find(marker) != std::string::npos)
            return entry.path();
    return {};
}

TEST_F(PartitionTransmit, AMarkWithoutChangesReadsBackWithAnEmptyDelta)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    PMARK_s* empty = DS_new_pmark(partition);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->delta_key, 0);
    ASSERT_EQ(DS_transmit_partition(partition, "empty", DS_xmt_format_text, false, 1), 0);
    node* root = receive_deltas("empty", DS_xmt_format_text);
    ASSERT_NE(root, nullptr) << "DS_state " << DS_state();
    bool found = false;
    for (PMARK_s* m : marks_of(reinterpret_cast<PARTITION_s*>(root))) {
        if (m->id != empty->id) continue;
        found = true;
        EXPECT_EQ(m->n_new_nodes, 0);
        EXPECT_EQ(m->n_del_nodes, 0);
        EXPECT_EQ(m->n_copy_mod_nodes, 0);
        ASSERT_NE(m->delta_key, 0) << "a new, empty delta";
        EXPECT_NE(m->delta_key, empty->delta_key);
        EXPECT_TRUE(store().deltas[m->delta_key].empty());
    }
    EXPECT_TRUE(found);
}

TEST_F(PartitionTransmit, MoreChangedNodesThanAnnouncedDeleteTheDeltaWrittenSoFar)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    const int changed = b->n_copy_mod_nodes;
    ASSERT_GT(changed, 0) << "B's delta holds the changed point";
    ASSERT_EQ(DS_transmit_partition(partition, "changed", DS_xmt_format_text, false, 1), 0);
    const std::filesystem::path deltas_file = file_holding(directory, "changed", "(deltas)");
    ASSERT_FALSE(deltas_file.empty());
    const std::string text = transfer_test::read_file(deltas_file);
    // The end of a deleted list followed by B's changed count: announce
    // one less. Where the pattern is B's count, the receive meets one
    // record more than announced.
    const std::string announced = " 0 " + std::to_string(changed) + " ";
    bool reported = false;
    for (std::size_t at = text.find(announced); at != std::string::npos && !reported;
         at = text.find(announced, at + 1)) {
        std::string damaged = text;
        damaged.replace(at, announced.size(), " 0 " + std::to_string(changed - 1) + " ");
        transfer_test::write_file(deltas_file, damaged);
        transfer_test::reports().clear();
        const std::size_t kept = store().deltas.size();
        if (receive_deltas("changed", DS_xmt_format_text) != nullptr) continue;  // the pattern was no count
        EXPECT_EQ(store().deltas.size(), kept) << "no delta of the failed receive is left";
        for (const auto& r : transfer_test::reports())
            if (r.format == "Changed_count $d, n_changed $d") reported = true;
        if (reported) EXPECT_EQ(DS_state(), DS_state_corrupt);
    }
    EXPECT_TRUE(reported);
}

TEST_F(PartitionTransmit, APartFileMarkWithADeltaKeyCallsNoDeltaCallback)
{
    auto* mark = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    mark->n_new_nodes = 111;
    mark->n_del_nodes = 222;
    mark->n_copy_mod_nodes = 333;
    mark->delta_key = 0;
    mark->id = 444;
    DS_key_table* keys = DS__make_key_table();
    ASSERT_TRUE(DS_transmit(nullptr, reinterpret_cast<node*>(mark), ": a mark", "mark", 4, DS_xmt_type_part,
                            DS_xmt_format_text, false, nullptr, keys, false, 0));
    DS__free_key_table(keys);
    DS_free(mark);
    const std::filesystem::path file = file_holding(directory, "mark", ": a mark");
    ASSERT_FALSE(file.empty());
    std::string text = transfer_test::read_file(file);
    const std::size_t at = text.find("333 0 ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "333 777 ");
    transfer_test::write_file(file, text);

    const int reads = store().reads, writes = store().writes;
    const std::size_t held = store().deltas.size();
    const std::string name = file.filename().string();
    char* comment = DS_receive_start(name.c_str(), static_cast<int>(name.size()), DS_xmt_type_part,
                                     DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr) << DS_state();
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    ASSERT_NE(root, nullptr) << DS_state();
    ASSERT_EQ(DS_node_type(root), PMARK_nt);
    EXPECT_EQ(reinterpret_cast<PMARK_s*>(root)->id, 444);
    EXPECT_EQ(reinterpret_cast<PMARK_s*>(root)->delta_key, 0) << "the file's key names no delta of this session";
    DS_receive_end(false);
    EXPECT_EQ(store().reads, reads);
    EXPECT_EQ(store().writes, writes);
    EXPECT_EQ(store().deltas.size(), held);
    // Thrown away like a failed receive: no delta of the application goes.
    DS_free(root);
}

// The x of every point of a partition's WORLD, sorted.
std::vector<double> point_xs(PARTITION_s* p)
{
    std::vector<double> xs;
    auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
    int steps = 0;
    for (POINT_s* pt = world->point; pt != nullptr && steps < 1000; pt = pt->next, ++steps) xs.push_back(pt->pvec.x);
    std::sort(xs.begin(), xs.end());
    return xs;
}

TEST_F(PartitionTransmit, APartitionReceivedForRollbackRollsToEveryReceivedMark)
{
    for (const int format : {DS_xmt_format_text, DS_xmt_format_binary}) {
        SCOPED_TRACE(format == DS_xmt_format_text ? "text" : "binary");
        ASSERT_NO_FATAL_FAILURE(receive_for_rollback_and_roll(format));
    }
}

void PartitionTransmit::receive_for_rollback_and_roll(int format)
{
    const std::string key = format == DS_xmt_format_text ? "rollable_text" : "rollable_binary";
    ASSERT_NO_FATAL_FAILURE(build_marks());
    const int id_a = a->id, id_b = b->id;
    ASSERT_EQ(point_xs(partition), (std::vector<double>{2, 3, 10}));
    ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), format, false, 1), 0);
    const std::size_t sent_deltas = store().deltas.size();

    // A restarted node store; the application's delta store is kept.
    GMF_register_delta_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    RES_init(2);
    node_store_test::stop_node_store();
    ASSERT_NO_FATAL_FAILURE(node_store_test::start_node_store(true));
    ASSERT_EQ(DS__sch_init(1), 1);
    ASSERT_EQ(RES_init(1), 1);
    WORLD_s* world = nullptr;
    ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    GMF_register_delta_callbacks(rollback_test::open_for_write, rollback_test::open_for_read, rollback_test::close,
                                 rollback_test::write, rollback_test::read, rollback_test::remove);

    PARTITION_s* received = nullptr;
    int mode = 2;
    ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, format).c_str(), format, false, &mode, false), 0);
    EXPECT_EQ(mode, 0);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(point_xs(received), (std::vector<double>{2, 3, 10})) << "the partition at its current mark";
    ASSERT_NE(received->rcv_key, nullptr);
    ASSERT_EQ(MOD_receive_deltas(received), 0);
    EXPECT_EQ(received->rcv_key, nullptr);
    EXPECT_EQ(received->rcv_tags, nullptr);
    EXPECT_EQ(store().deltas.size(), sent_deltas + 2) << "A's and B's deltas received";
    std::map<int, PMARK_s*> by_id;
    for (PMARK_s* m : marks_of(received)) by_id[m->id] = m;
    ASSERT_EQ(by_id.size(), 3u);
    ASSERT_EQ(by_id.count(id_a), 1u);
    ASSERT_EQ(by_id.count(id_b), 1u);
    EXPECT_EQ(received->current_pmark, by_id[id_b]);
    EXPECT_TRUE(DS__roll_check());

    PMARK_s* root = nullptr;
    for (const auto& [id, m] : by_id)
        if (m->preceding == nullptr) root = m;
    ASSERT_NE(root, nullptr);
    const struct {
        const char* name;
        PMARK_s* mark;
        std::vector<double> xs;
    } rolls[] = {{"A", by_id[id_a], {1, 2}}, {"R", root, {}}, {"B", by_id[id_b], {2, 3, 10}}, {"A again", by_id[id_a], {1, 2}}};
    for (const auto& r : rolls) {
        int nc = 0, nch = 0, nr = 0;
        int *c = nullptr, *ch = nullptr, *rm = nullptr;
        ASSERT_EQ(MOD_roll_to_pmark(r.mark, &nc, &c, &nch, &ch, &nr, &rm), 0) << "to " << r.name;
        for (int* arr : {c, ch, rm})
            if (arr != nullptr) DS_free(arr);
        EXPECT_EQ(point_xs(received), r.xs) << "at " << r.name;
        EXPECT_TRUE(DS__roll_check()) << "after rolling to " << r.name;
    }
}

TEST_F(PartitionTransmit, DamagedDeltasFilesLeaveThePartitionAndTheDeltaStoreAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    ASSERT_EQ(DS_transmit_partition(partition, "bad", DS_xmt_format_text, false, 1), 0);
    const std::string partition_text = transfer_test::read_file(directory / "bad.xmp_txt");
    const std::string deltas_text = transfer_test::read_file(directory / "bad.xmd_txt");
    const std::string header = deltas_text.substr(0, deltas_text.size() - transfer_test::body_of(deltas_text).size());
    const std::string body = transfer_test::body_of(deltas_text);
    struct row {
        const char* name;
        std::string deltas;
        int status;
    };
    const row rows[] = {
        {"a WORLD at the root", header + transfer_test::body_of(partition_text), MOD_rcv_corrupt},
        {"cut inside the first delta", header + body.substr(0, body.size() / 3), MOD_rcv_corrupt},
        {"cut before the trailer", header + body.substr(0, body.size() - 6), MOD_rcv_corrupt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        PARTITION_s* received = nullptr;
        int mode = 2;
        ASSERT_EQ(MOD_receive_partition(&received, "bad.xmp_txt", DS_xmt_format_text, false, &mode, false), 0);
        transfer_test::write_file(directory / "bad.xmd_txt", r.deltas);
        DS_statistics_t s{};
        DS_statistics(&s);
        const int blocks = s.permanent_blocks;
        const auto keys = store().deltas;
        const std::vector<PMARK_s*> marks = marks_of(received);
        EXPECT_EQ(MOD_receive_deltas(received), r.status);
        DS_statistics(&s);
        EXPECT_EQ(s.permanent_blocks, blocks);
        EXPECT_EQ(store().deltas.size(), keys.size()) << "no new key in the delta store";
        EXPECT_EQ(marks_of(received), marks);
        transfer_test::write_file(directory / "bad.xmd_txt", deltas_text);
    }
}

}  // namespace
