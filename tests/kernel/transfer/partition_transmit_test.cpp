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
#include <cstring>
#include <functional>
#include <map>
#include <set>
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

    // Takes in A's and B's deltas for a partition received at B; its marks
    // by id and its root mark. Callers stop on a fatal failure.
    static void receive_marks(PARTITION_s* received, int id_a, int id_b, std::size_t sent_deltas,
                              std::map<int, PMARK_s*>& by_id, PMARK_s*& root)
    {
        ASSERT_EQ(MOD_receive_deltas(received), 0);
        EXPECT_EQ(store().deltas.size(), sent_deltas + 2) << "A's and B's deltas received";
        for (PMARK_s* m : marks_of(received)) by_id[m->id] = m;
        ASSERT_EQ(by_id.size(), 3u);
        ASSERT_EQ(by_id.count(id_a), 1u);
        ASSERT_EQ(by_id.count(id_b), 1u);
        EXPECT_EQ(received->current_pmark, by_id[id_b]);
        EXPECT_TRUE(DS__roll_check());
        for (const auto& [id, m] : by_id)
            if (m->preceding == nullptr) root = m;
        ASSERT_NE(root, nullptr);
    }

    // Rolls to `mark`, dropping the lists of created, changed and removed tags.
    static void roll_to(PMARK_s* mark)
    {
        int nc = 0, nch = 0, nr = 0;
        int *c = nullptr, *ch = nullptr, *rm = nullptr;
        ASSERT_EQ(MOD_roll_to_pmark(mark, &nc, &c, &nch, &ch, &nr, &rm), 0);
        for (int* arr : {c, ch, rm})
            if (arr != nullptr) DS_free(arr);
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

    // Writes the partition as the text file `key` and expects its receive
    // to answer `status` with no partition, leaving no permanent block.
    void expect_partition_refused(const std::string& key, int status)
    {
        ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), DS_xmt_format_text, false, 0), 0);
        DS_statistics_t s{};
        DS_statistics(&s);
        const int blocks = s.permanent_blocks;
        PARTITION_s* received = nullptr;
        int mode = 0;
        EXPECT_EQ(MOD_receive_partition(&received, partition_file(key, DS_xmt_format_text).c_str(),
                                        DS_xmt_format_text, false, &mode, false),
                  status);
        EXPECT_EQ(received, nullptr);
        DS_statistics(&s);
        EXPECT_EQ(s.permanent_blocks, blocks) << "the refused partition leaves nothing";
    }

    // Writes the partition with its deltas in `format`, receives it into a
    // restarted node store for rollback and rolls to every received mark.
    void receive_for_rollback_and_roll(int format);

    // Stops the node store and starts a new one with a new current
    // partition; the application's delta store is kept.
    void restart_node_store();

    // Writes a partition of bodies with its deltas in `format`, receives it
    // into a restarted node store for rollback and compares it with the
    // original at every mark.
    void round_trip_bodies(int format);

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

// A write refused for its format fails without setting the state word, so
// the driver reads what an earlier receive left there. A partition is
// written at the current version with nothing to convert: neither a version
// mismatch nor a conversion failure may come back as such.
TEST_F(PartitionTransmit, AWriteRefusedForItsFormatOverAnEarlierReceivesStateIsAPlainFailure)
{
    struct row {
        const char* left_by;
        int state;
    };
    const row rows[] = {
        {"a snapshot of another modeller version", DS_state_wrong_version},
        {"a field that did not fit its new type", DS_state_field_overflow},
        {"nothing", 0},
    };
    point(1);
    constexpr int unsupported_format = 4;
    for (const row& r : rows) {
        SCOPED_TRACE(r.left_by);
        DS__set_state(r.state);
        EXPECT_EQ(DS_transmit_partition(partition, "refused", unsupported_format, false, 0), 11);
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().rfind("refused", 0), std::string::npos) << entry.path();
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

// A body whose index of attribute chains names an edge's curve among its
// entries: the partition receive refuses it as the part receive does.
// Before, it took the body, and later code read the curve as an attribute.
TEST_F(PartitionTransmit, APartitionBodyWhoseAttributeIndexNamesACurveIsRefused)
{
    const cube_nodes cube = build_cube(true);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    ASSERT_NE(body->attribute_chains, nullptr);
    LIS_append_pointer(body->attribute_chains, reinterpret_cast<EDGE_s*>(cube.edges[0])->curve);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    expect_partition_refused("bad_index", MOD_rcv_corrupt);
}

// A partition whose assembly instances itself through another is refused
// as the part receive refuses such a part, and leaves no node behind; the
// same partition without the loop comes back.
TEST_F(PartitionTransmit, APartitionWhoseAssemblyInstancesItselfIsRefused)
{
    const cube_nodes cube = build_cube(false);
    assembly_builder make;
    ASSEMBLY_s* outer = make.assembly();
    ASSEMBLY_s* middle = make.assembly();
    make.instance(outer, reinterpret_cast<node*>(middle));
    make.instance(middle, cube.body);
    for (node* part : {cube.body, reinterpret_cast<node*>(middle), reinterpret_cast<node*>(outer)})
        ASSERT_EQ(MOD_attach_to_partition(part, partition), 1);
    ASSERT_EQ(DS_transmit_partition(partition, "assembly_sound", DS_xmt_format_text, false, 0), 0);
    PARTITION_s* received = nullptr;
    int mode = 0;
    EXPECT_EQ(MOD_receive_partition(&received, partition_file("assembly_sound", DS_xmt_format_text).c_str(),
                                    DS_xmt_format_text, false, &mode, false),
              0);
    ASSERT_NE(received, nullptr);
    ASSERT_NE(reinterpret_cast<WORLD_s*>(received->model_data)->assembly, nullptr);

    make.instance(middle, reinterpret_cast<node*>(outer));
    expect_partition_refused("assembly_loop", MOD_rcv_corrupt);
}

// Every part of a partition file, an assembly as well as a body, is held
// to the session's size settings: a part modelled under others is refused,
// a difference within the agreement of two reals is not.
TEST_F(PartitionTransmit, APartitionPartOfOtherSizeSettingsIsRefused)
{
    const cube_nodes cube = build_cube(false);
    assembly_builder make;
    ASSEMBLY_s* assembly = make.assembly();
    make.instance(assembly, cube.body);
    for (node* part : {cube.body, reinterpret_cast<node*>(assembly)})
        ASSERT_EQ(MOD_attach_to_partition(part, partition), 1);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    struct size_case {
        const char* name;
        double body_size, body_linear, assembly_size, assembly_linear;
        int status;
    };
    const size_case cases[] = {
        {"all agree", 1000.0, 1e-8, 1000.0, 1e-8, 0},
        {"assembly res_size within agreement", 1000.0, 1e-8, 1000.0 * (1 + 1e-15), 1e-8, 0},
        {"assembly res_size", 1000.0, 1e-8, 2000.0, 1e-8, MOD_rcv_size_mismatch},
        {"assembly res_linear", 1000.0, 1e-8, 1000.0, 1e-8 * (1 + 1e-13), MOD_rcv_size_mismatch},
        {"body res_linear", 1000.0, 1e-8 * (1 + 1e-13), 1000.0, 1e-8, MOD_rcv_size_mismatch},
    };
    int k = 0;
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        DS_log_if_old(cube.body);
        body->res_size = c.body_size;
        body->res_linear = c.body_linear;
        DS_log_if_old(reinterpret_cast<node*>(assembly));
        assembly->res_size = c.assembly_size;
        assembly->res_linear = c.assembly_linear;
        const std::string key = "sizes_" + std::to_string(k++);
        ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), DS_xmt_format_binary, false, 0), 0);
        PARTITION_s* received = nullptr;
        int mode = 0;
        EXPECT_EQ(MOD_receive_partition(&received, partition_file(key, DS_xmt_format_binary).c_str(),
                                        DS_xmt_format_binary, false, &mode, false),
                  c.status);
        EXPECT_EQ(received != nullptr, c.status == 0);
    }
}

// A definition that a partition file carries without a name takes the name
// of its type, and so meets the session's definition of that type instead
// of joining the session as a second one.
TEST_F(PartitionTransmit, ANamelessDefinitionOfAPartitionFileMeetsTheSessionsDefinitionOfItsType)
{
    const cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    ATTRIB_DEF_s* named = nullptr;
    for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr && named == nullptr; d = d->next)
        if (d->identifier != nullptr && d->type_id >= 8001 && d->type_id <= 8999) named = d;
    ASSERT_NE(named, nullptr) << "the session holds a system definition";
    const auto definitions_of_type = [](int type_id) {
        int n = 0;
        for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr; d = d->next) n += d->type_id == type_id;
        return n;
    };
    const int before = definitions_of_type(named->type_id);
    // The file is written with the definition's name left out.
    ATT_DEF_ID_s* name = named->identifier;
    named->identifier = nullptr;
    const bool written = DS_transmit_partition(partition, "nameless", DS_xmt_format_text, false, 0) == 0;
    named->identifier = name;
    ASSERT_TRUE(written);
    PARTITION_s* received = nullptr;
    int mode = 0;
    ASSERT_EQ(MOD_receive_partition(&received, partition_file("nameless", DS_xmt_format_text).c_str(),
                                    DS_xmt_format_text, false, &mode, false),
              0);
    EXPECT_EQ(definitions_of_type(named->type_id), before) << "no second definition of the type joins the session";
    EXPECT_EQ(named->identifier, name);
}

// The received parts of a partition are tidied as a part receive tidies
// them: the first part always, a later one only when it is neither stored
// nor unloaded, so a stored part keeps geometry that its topology does not
// use.
TEST_F(PartitionTransmit, UnusedGeometryGoesFromTheFirstPartAndFromLaterOnesNotStored)
{
    for (int i = 0; i < 2; ++i) ASSERT_EQ(MOD_attach_to_partition(build_cube(false).body, partition), 1);
    // The first and the later part as the partition's chain, and so the
    // file, lists them.
    auto* sent = reinterpret_cast<WORLD_s*>(partition->model_data);
    ASSERT_NE(sent->body, nullptr);
    ASSERT_NE(sent->body->next, nullptr);
    node* const first_body = reinterpret_cast<node*>(sent->body);
    node* const later_body = reinterpret_cast<node*>(sent->body->next);
    struct state_case {
        int first_state, later_state;
        bool first_keeps, later_keeps;
    };
    const state_case cases[] = {
        {MOD_part_new, MOD_part_new, false, false},
        {MOD_part_stored, MOD_part_stored, false, true},
        {MOD_part_new, MOD_part_unloaded, false, true},
    };
    int k = 0;
    for (const state_case& c : cases) {
        SCOPED_TRACE(k);
        // Each body carries a line on its boundary chain that no edge uses.
        for (node* part : {first_body, later_body}) {
            auto* body = reinterpret_cast<BODY_s*>(part);
            auto* line = reinterpret_cast<LINE_s*>(permanent(LINE_nt));
            line->pvec = {0, 0, 5};
            line->direction = {1, 0, 0};
            line->owner = part;
            DS_log_if_old(part);
            line->next = body->boundary_curve;
            if (body->boundary_curve != nullptr) {
                DS_log_if_old(body->boundary_curve);
                reinterpret_cast<LINE_s*>(body->boundary_curve)->previous = reinterpret_cast<node*>(line);
            }
            body->boundary_curve = reinterpret_cast<node*>(line);
            body->state = static_cast<unsigned char>(part == first_body ? c.first_state : c.later_state);
        }
        const std::string key = "unused_" + std::to_string(k++);
        ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), DS_xmt_format_text, false, 0), 0);
        PARTITION_s* received = nullptr;
        int mode = 0;
        ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, DS_xmt_format_text).c_str(),
                                        DS_xmt_format_text, false, &mode, false),
                  0);
        auto* world = reinterpret_cast<WORLD_s*>(received->model_data);
        ASSERT_NE(world->body, nullptr);
        ASSERT_NE(world->body->next, nullptr);
        const auto keeps_line = [](BODY_s* body) {
            for (node* g = body->boundary_curve; g != nullptr; g = reinterpret_cast<LINE_s*>(g)->next)
                if (DS_node_type(g) == LINE_nt && reinterpret_cast<LINE_s*>(g)->pvec.z == 5) return true;
            return false;
        };
        EXPECT_EQ(keeps_line(world->body), c.first_keeps) << "first part";
        EXPECT_EQ(keeps_line(world->body->next), c.later_keeps) << "later part";
        // The next case starts from bodies without the line.
        for (node* part : {first_body, later_body}) {
            auto* body = reinterpret_cast<BODY_s*>(part);
            node* line = body->boundary_curve;
            body->boundary_curve = reinterpret_cast<LINE_s*>(line)->next;
            if (body->boundary_curve != nullptr) reinterpret_cast<LINE_s*>(body->boundary_curve)->previous = nullptr;
            DS_free(line);
        }
    }
}

// Puts a plane that no face uses at the front of the body's boundary
// surface chain and leads the chain's last surface back to it.
void partition_ring_boundary_surfaces(BODY_s* body, node* (*make)(int))
{
    auto* spare = reinterpret_cast<PLANE_s*>(make(PLANE_nt));
    spare->normal = {0, 0, 1};
    spare->x_axis = {1, 0, 0};
    spare->owner = reinterpret_cast<node*>(body);
    DS_log_if_old(reinterpret_cast<node*>(body));
    auto* head = reinterpret_cast<PLANE_s*>(body->boundary_surface);
    DS_log_if_old(body->boundary_surface);
    head->previous = reinterpret_cast<node*>(spare);
    spare->next = body->boundary_surface;
    body->boundary_surface = reinterpret_cast<node*>(spare);
    auto* last = head;
    while (last->next != nullptr) last = reinterpret_cast<PLANE_s*>(last->next);
    DS_log_if_old(reinterpret_cast<node*>(last));
    last->next = reinterpret_cast<node*>(spare);
    spare->previous = reinterpret_cast<node*>(last);
}

// A body of a partition file whose boundary surface chain leads from its
// last surface back to its first is received with the chain cut there and
// the plane no face uses swept; a later stored body, which that sweep
// passes over, would keep the ring, and its file is refused as corrupt.
TEST_F(PartitionTransmit, ABoundarySurfaceRingBackToItsFirstIsCutOrRefused)
{
    struct partition_ring_case {
        bool on_later;
        unsigned char later_state;
        int status;
    };
    const partition_ring_case cases[] = {
        {false, MOD_part_new, 0},
        {true, MOD_part_new, 0},
        {true, MOD_part_stored, MOD_rcv_corrupt},
    };
    int k = 0;
    for (const partition_ring_case& c : cases) {
        SCOPED_TRACE(k);
        PARTITION_s* own = MOD_make_partition(false);
        ASSERT_NE(own, nullptr);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(MOD_attach_to_partition(build_cube(false).body, own), 1);
        auto* sent = reinterpret_cast<WORLD_s*>(own->model_data);
        BODY_s* const later = sent->body->next;
        DS_log_if_old(reinterpret_cast<node*>(later));
        later->state = c.later_state;
        partition_ring_boundary_surfaces(c.on_later ? later : sent->body, [](int t) { return permanent(t); });
        const std::string key = "ring_" + std::to_string(k++);
        ASSERT_EQ(DS_transmit_partition(own, key.c_str(), DS_xmt_format_text, false, 0), 0);
        PARTITION_s* received = nullptr;
        int mode = 0;
        ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, DS_xmt_format_text).c_str(),
                                        DS_xmt_format_text, false, &mode, false),
                  c.status);
        if (c.status != 0) continue;
        auto* world = reinterpret_cast<WORLD_s*>(received->model_data);
        BODY_s* body = c.on_later ? world->body->next : world->body;
        int surfaces = 0;
        for (node* g = body->boundary_surface; g != nullptr && surfaces <= 100; g = reinterpret_cast<PLANE_s*>(g)->next)
            ++surfaces;
        EXPECT_EQ(surfaces, 6) << "the chain ends, and the plane no face uses has gone";
        EXPECT_TRUE(DS_check(2));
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

// The free geometry of a partition file is settled as that of its parts: a
// foreign surface standing on the partition's own surface chain whose
// evaluator data cannot be rebuilt fails the receive, and leaves nothing.
TEST_F(PartitionTransmit, AFreeForeignSurfaceOfAPartitionFileIsRegeneratedWithTheParts)
{
    ASSERT_EQ(MOD_attach_to_partition(build_cube(false).body, partition), 1);
    auto* foreign = reinterpret_cast<PE_SURF_s*>(permanent(PE_SURF_nt, 1));
    foreign->type = 'E';  // external, and no evaluator data to regenerate from
    foreign->sense = '+';
    ASSERT_EQ(MOD_attach_to_partition(reinterpret_cast<node*>(foreign), partition), 1);
    expect_partition_refused("free_foreign", MOD_rcv_fg_failure);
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
        if (reported) {
            EXPECT_EQ(DS_state(), DS_state_corrupt);
        }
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

void PartitionTransmit::restart_node_store()
{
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
    ASSERT_NO_FATAL_FAILURE(restart_node_store());

    PARTITION_s* received = nullptr;
    int mode = 2;
    ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, format).c_str(), format, false, &mode, false), 0);
    EXPECT_EQ(mode, 0);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(point_xs(received), (std::vector<double>{2, 3, 10})) << "the partition at its current mark";
    ASSERT_NE(received->rcv_key, nullptr);
    std::map<int, PMARK_s*> by_id;
    PMARK_s* root = nullptr;
    receive_marks(received, id_a, id_b, sent_deltas, by_id, root);
    if (HasFatalFailure()) return;
    EXPECT_EQ(received->rcv_key, nullptr);
    EXPECT_EQ(received->rcv_tags, nullptr);
    const struct {
        const char* name;
        PMARK_s* mark;
        std::vector<double> xs;
    } rolls[] = {{"A", by_id[id_a], {1, 2}}, {"R", root, {}}, {"B", by_id[id_b], {2, 3, 10}}, {"A again", by_id[id_a], {1, 2}}};
    for (const auto& r : rolls) {
        SCOPED_TRACE(std::string("rolled to ") + r.name);
        roll_to(r.mark);
        if (HasFatalFailure()) return;
        EXPECT_EQ(point_xs(received), r.xs) << "at " << r.name;
        EXPECT_TRUE(DS__roll_check()) << "after rolling to " << r.name;
    }
}

// The body of a text stream as one run of characters (the writer breaks
// its lines at 80 characters, values straddling the breaks, a blank never
// last on a line, as the reader drops trailing blanks), and the run broken
// into lines again.
std::string joined(const std::string& body)
{
    std::string run;
    for (const char c : body)
        if (c != '\n') run += c;
    return run;
}
std::string wrapped(const std::string& run)
{
    std::string body;
    for (std::size_t at = 0; at < run.size();) {
        std::size_t n = std::min<std::size_t>(80, run.size() - at);
        if (n == 80 && run[at + n - 1] == ' ') --n;
        body += run.substr(at, n) + '\n';
        at += n;
    }
    return body;
}

// A partition mark record of a joined text deltas body: where it stands,
// its length, and its index, links and delta key as written.
struct mark_record {
    std::size_t at = 0, length = 0;
    std::string index, preceding, first_following, next_sibling, prev_sibling, n_new, n_del, n_mod, key, forward, id;
    std::string text() const
    {
        return "4 " + index + " " + preceding + " " + first_following + " " + next_sibling + " " + prev_sibling + " " +
               n_new + " " + n_del + " " + n_mod + " " + key + " " + forward + id;
    }
};

// The mark records of a joined deltas body, in the order written: a "4"
// (the mark's type), nine numbers, and the direction flag run together
// with the id.
std::vector<mark_record> mark_records(const std::string& run)
{
    struct token {
        std::size_t at;
        std::string text;
    };
    std::vector<token> tokens;
    for (std::size_t at = 0; at < run.size();) {
        if (run[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(run.find(' ', at), run.size());
        tokens.push_back({at, run.substr(at, end - at)});
        at = end;
    }
    auto number = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::vector<mark_record> out;
    for (std::size_t i = 0; i + 10 < tokens.size(); ++i) {
        if (tokens[i].text != "4") continue;
        bool numbers = true;
        for (std::size_t k = 1; k <= 9; ++k) numbers = numbers && number(tokens[i + k].text);
        const std::string& last = tokens[i + 10].text;
        if (!numbers || last.size() < 2 || (last[0] != 'T' && last[0] != 'F') || !number(last.substr(1))) continue;
        mark_record r;
        r.at = tokens[i].at;
        r.length = tokens[i + 10].at + last.size() - r.at;
        std::string* fields[] = {&r.index, &r.preceding,  &r.first_following, &r.next_sibling, &r.prev_sibling,
                                 &r.n_new, &r.n_del,      &r.n_mod,           &r.key};
        for (std::size_t k = 0; k < 9; ++k) *fields[k] = tokens[i + 1 + k].text;
        r.forward = last.substr(0, 1);
        r.id = last.substr(1);
        out.push_back(r);
        i += 10;
    }
    return out;
}

// A node type number the running schema does not know.
int type_the_schema_lacks()
{
    for (int type = 2; type < 1000; ++type)
        if (DS_type_descriptor_of(type) == nullptr) return type;
    return 0;
}

TEST_F(PartitionTransmit, DamagedDeltasFilesLeaveThePartitionAndTheDeltaStoreAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(build_marks());
    ASSERT_EQ(DS_transmit_partition(partition, "bad", DS_xmt_format_text, false, 1), 0);
    const std::string partition_text = transfer_test::read_file(directory / "bad.xmp_txt");
    const std::string deltas_text = transfer_test::read_file(directory / "bad.xmd_txt");
    const std::string header = deltas_text.substr(0, deltas_text.size() - transfer_test::body_of(deltas_text).size());
    const std::string partition_header =
        partition_text.substr(0, partition_text.size() - transfer_test::body_of(partition_text).size());
    const std::string body = transfer_test::body_of(deltas_text);

    // The marks are written from the current one up: B and its delta, A
    // and its delta, then the root R, which has none.
    const std::string run = joined(body);
    const std::vector<mark_record> marks = mark_records(run);
    ASSERT_EQ(marks.size(), 3u) << run;
    const mark_record &mb = marks[0], &ma = marks[1], &mr = marks[2];
    ASSERT_EQ(mb.preceding, ma.index);
    ASSERT_EQ(ma.preceding, mr.index);
    ASSERT_EQ(mr.preceding, "0");
    ASSERT_NE(ma.key, "0");
    ASSERT_EQ(mr.key, "0");
    // B's delta: its third list announces the WORLD, the first point and
    // the point before the new one; the WORLD's record comes first.
    const std::size_t b_delta = mb.at + mb.length;
    const std::size_t world_record = run.find(" 101 1 0 T", b_delta);
    ASSERT_LT(world_record, ma.at) << run;
    const std::size_t count_at = run.rfind(' ', world_record - 1) + 1;
    const int announced = std::stoi(run.substr(count_at, world_record - count_at));
    ASSERT_EQ(announced, std::stoi(mb.n_mod));
    const int lacking = type_the_schema_lacks();
    ASSERT_NE(lacking, 0);

    // Each edit of the joined body, with the mark record it rewrites.
    auto with_mark = [&](const mark_record& m, const std::function<void(mark_record&)>& change) {
        mark_record edited = m;
        change(edited);
        std::string r = run;
        r.replace(m.at, m.length, edited.text());
        return wrapped(r);
    };
    std::string without_a_delta = run;
    {
        // A's record without its key and its delta (all up to R's record).
        mark_record edited = ma;
        edited.key = "0";
        without_a_delta.replace(ma.at, mr.at - ma.at, edited.text() + " ");
    }
    std::string longer_third_list = run;
    longer_third_list.replace(count_at, world_record - count_at, std::to_string(announced - 1));
    std::string unknown_record = run;
    unknown_record.replace(world_record, 4, " " + std::to_string(lacking));

    {
        // The edits start from the file as written, joined and broken
        // into lines again: that reads back.
        SCOPED_TRACE("the file as written");
        PARTITION_s* received = nullptr;
        int mode = 2;
        ASSERT_EQ(MOD_receive_partition(&received, "bad.xmp_txt", DS_xmt_format_text, false, &mode, false), 0);
        transfer_test::write_file(directory / "bad.xmd_txt", header + wrapped(run));
        ASSERT_EQ(MOD_receive_deltas(received), 0);
        ASSERT_EQ(marks_of(received).size(), 3u);
    }

    enum class file { partition, deltas };
    struct row {
        const char* name;
        file damaged;
        std::string text;
        int status;
    };
    const row rows[] = {
        {"a WORLD at the root of a deltas file", file::deltas, header + transfer_test::body_of(partition_text),
         MOD_rcv_corrupt},
        {"a PARTITION at the root of a partition file", file::partition, partition_header + body, MOD_rcv_corrupt},
        {"cut inside the first delta", file::deltas, header + body.substr(0, body.size() / 3), MOD_rcv_corrupt},
        {"cut before the trailer", file::deltas, header + body.substr(0, body.size() - 6), MOD_rcv_corrupt},
        {"a partition file cut short", file::partition,
         partition_text.substr(0, partition_text.size() - 40), MOD_rcv_corrupt},
        {"the root preceded by the current mark", file::deltas,
         header + with_mark(mr, [&](mark_record& m) { m.preceding = mb.index; }), MOD_rcv_corrupt},
        {"the current mark followed by its own predecessor", file::deltas,
         header + with_mark(mb, [&](mark_record& m) { m.first_following = ma.index; }), MOD_rcv_corrupt},
        {"the root's first follower its own sibling", file::deltas,
         header + with_mark(ma, [&](mark_record& m) { m.next_sibling = ma.index; }), MOD_rcv_corrupt},
        {"a mark beside the current one that does not name it back", file::deltas,
         header + with_mark(mb, [&](mark_record& m) { m.prev_sibling = mr.index; }), MOD_rcv_corrupt},
        {"the current mark below a mark that does not list it", file::deltas,
         header + with_mark(ma, [&](mark_record& m) { m.first_following = "0"; }), MOD_rcv_corrupt},
        {"a mark after the root without a delta", file::deltas, header + wrapped(without_a_delta), MOD_rcv_corrupt},
        {"a record of a type the schema lacks inside a delta", file::deltas, header + wrapped(unknown_record),
         MOD_rcv_corrupt},
        {"a third list longer than announced", file::deltas, header + wrapped(longer_third_list), MOD_rcv_corrupt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        PARTITION_s* received = nullptr;
        std::vector<PMARK_s*> marks_before;
        if (r.damaged == file::deltas) {
            int mode = 2;
            ASSERT_EQ(MOD_receive_partition(&received, "bad.xmp_txt", DS_xmt_format_text, false, &mode, false), 0);
            marks_before = marks_of(received);
        }
        transfer_test::write_file(directory / (r.damaged == file::deltas ? "bad.xmd_txt" : "bad.xmp_txt"), r.text);
        DS_statistics_t s{};
        DS_statistics(&s);
        const int blocks = s.permanent_blocks;
        std::vector<int> keys;
        for (const auto& [k, bytes] : store().deltas) keys.push_back(k);
        if (r.damaged == file::deltas) {
            EXPECT_EQ(MOD_receive_deltas(received), r.status);
            EXPECT_EQ(marks_of(received), marks_before);
            EXPECT_NE(received->rcv_key, nullptr) << "the partition can still take its deltas";
        } else {
            int mode = 2;
            EXPECT_EQ(MOD_receive_partition(&received, "bad.xmp_txt", DS_xmt_format_text, false, &mode, false),
                      r.status);
            EXPECT_EQ(received, nullptr);
        }
        DS_statistics(&s);
        EXPECT_EQ(s.permanent_blocks, blocks);
        std::vector<int> keys_after;
        for (const auto& [k, bytes] : store().deltas) keys_after.push_back(k);
        EXPECT_EQ(keys_after, keys) << "no new key in the delta store";
        transfer_test::write_file(directory / "bad.xmd_txt", deltas_text);
        transfer_test::write_file(directory / "bad.xmp_txt", partition_text);
    }
}

// A part's graph as a walk from the part meets it: per node its type,
// variable length, transmitted values, and its pointers as the walk's
// numbers of their targets, so that records of two stores compare. The walk
// follows what a part file holds: no WORLD, no other part, no node of a
// type that is never written, and no definition's link to the session's
// next definition.
struct graph_record {
    struct entry {
        int type = 0;
        int length = 0;
        std::vector<long> links;  // -1: null or not followed
        std::vector<double> reals;
        std::string bytes;
    };
    std::vector<entry> entries;
    std::vector<node*> walked;  // the nodes, in the walk's order
};

bool is_part_node(node* n) { return DS_node_type(n) == BODY_nt || DS_node_type(n) == ASSEMBLY_nt; }

graph_record record_graph(node* part)
{
    graph_record out;
    std::map<node*, long> number;
    auto reach = [&](node* n) -> long {
        if (n == nullptr || DS_node_type(n) == WORLD_nt || (is_part_node(n) && n != part) ||
            !DS_type_descriptor_of(DS_node_type(n))->transmittable)
            return -1;
        const auto [at, fresh] = number.emplace(n, static_cast<long>(out.walked.size()));
        if (fresh) out.walked.push_back(n);
        return at->second;
    };
    reach(part);
    for (std::size_t i = 0; i < out.walked.size(); ++i) {
        node* n = out.walked[i];
        graph_record::entry e;
        e.type = DS_node_type(n);
        e.length = DS_variable_length(n);
        const DS_type_descriptor* d = DS_type_descriptor_of(e.type);
        const char* base = reinterpret_cast<const char*>(n);
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            if (!field.transmitted || field.type[0] == 't') continue;  // tags are renumbered by a receive
            if (e.type == ATTRIB_DEF_nt && std::strcmp(field.name, "next") == 0) continue;
            const int count = field.n_elements == 0 ? 1 : field.n_elements == 1 ? e.length : field.n_elements;
            const int element = field.n_elements > 1 ? field.size / field.n_elements : field.size;
            for (int k = 0; k < count; ++k) {
                const char* at = base + field.offset + static_cast<long>(k) * element;
                const char letter = field.type[0];
                if (letter == 'p') {
                    node* target = nullptr;
                    std::memcpy(&target, at, sizeof target);
                    e.links.push_back(reach(target));
                } else if (std::strchr("fvibh", letter) != nullptr) {
                    for (int j = 0; j < element / 8; ++j) {
                        double x = 0;
                        std::memcpy(&x, at + 8 * j, 8);
                        e.reals.push_back(x);
                    }
                } else {
                    e.bytes.append(at, static_cast<std::size_t>(element));
                }
            }
        }
        out.entries.push_back(std::move(e));
    }
    return out;
}

// The records of a partition's parts, in the order of its WORLD's chains.
std::vector<graph_record> parts_record(PARTITION_s* p)
{
    std::vector<graph_record> out;
    auto* world = reinterpret_cast<WORLD_s*>(p->model_data);
    int steps = 0;
    for (BODY_s* b = world->body; b != nullptr && steps < 100; b = b->next, ++steps)
        out.push_back(record_graph(reinterpret_cast<node*>(b)));
    for (ASSEMBLY_s* a = world->assembly; a != nullptr && steps < 100; a = a->next, ++steps)
        out.push_back(record_graph(reinterpret_cast<node*>(a)));
    return out;
}

// The parts agree node for node: types, lengths, values and links; reals
// within 1e-15 relative. The first node that differs is named.
void expect_same_parts(const std::vector<graph_record>& want, const std::vector<graph_record>& got)
{
    ASSERT_EQ(got.size(), want.size()) << "number of parts";
    for (std::size_t p = 0; p < want.size(); ++p) {
        const auto& w = want[p].entries;
        const auto& g = got[p].entries;
        ASSERT_EQ(g.size(), w.size()) << "nodes of part " << p;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const std::string where = "part " + std::to_string(p) + ", node " + std::to_string(i) + " (" +
                                      DS_type_descriptor_of(w[i].type)->name + ")";
            ASSERT_EQ(g[i].type, w[i].type) << where;
            ASSERT_EQ(g[i].length, w[i].length) << where;
            ASSERT_EQ(g[i].links, w[i].links) << where;
            ASSERT_EQ(g[i].bytes, w[i].bytes) << where;
            ASSERT_EQ(g[i].reals.size(), w[i].reals.size()) << where;
            for (std::size_t k = 0; k < w[i].reals.size(); ++k)
                ASSERT_LE(std::fabs(g[i].reals[k] - w[i].reals[k]), 1e-15 * std::fabs(w[i].reals[k]))
                    << where << ", real " << k << ": " << w[i].reals[k] << " became " << g[i].reals[k];
        }
    }
}

// Moves a cube's points, lines and planes by `by`: each logged first.
void shift_cube(const cube_nodes& cube, vector by)
{
    auto shift = [&](node* n, vector& at) {
        DS_log_if_old(n);
        at = vector{at.x + by.x, at.y + by.y, at.z + by.z};
    };
    for (node* v : cube.vertices) {
        auto* pt = reinterpret_cast<VERTEX_s*>(v)->point;
        shift(reinterpret_cast<node*>(pt), pt->pvec);
    }
    for (node* e : cube.edges) {
        auto* line = reinterpret_cast<LINE_s*>(reinterpret_cast<EDGE_s*>(e)->curve);
        shift(reinterpret_cast<node*>(line), line->pvec);
    }
    for (node* f : cube.faces) {
        auto* plane = reinterpret_cast<PLANE_s*>(reinterpret_cast<FACE_s*>(f)->surface);
        shift(reinterpret_cast<node*>(plane), plane->pvec);
    }
}

TEST_F(PartitionTransmit, APartitionOfBodiesComesBackWithEveryMarkInTextAndBinary)
{
    for (const int format : {DS_xmt_format_text, DS_xmt_format_binary}) {
        SCOPED_TRACE(format == DS_xmt_format_text ? "text" : "binary");
        ASSERT_NO_FATAL_FAILURE(round_trip_bodies(format));
    }
}

void PartitionTransmit::round_trip_bodies(int format)
{
    const std::string key = format == DS_xmt_format_text ? "bodies_text" : "bodies_binary";
    // R: no part. A: a coloured cube and a plain one. B: the coloured cube
    // moved and one face recoloured, the plain cube deleted, two added.
    std::map<std::string, std::vector<graph_record>> at;
    at["R"] = parts_record(partition);
    const cube_nodes kept = build_cube(true);
    ASSERT_EQ(MOD_attach_to_partition(kept.body, partition), 1);
    const cube_nodes gone = build_cube(false, {0.05, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(gone.body, partition), 1);
    at["A"] = parts_record(partition);
    a = DS_new_pmark(partition);
    ASSERT_NE(a, nullptr);
    shift_cube(kept, {0.0123456789012345, -0.00987654321098765, 0.003});
    auto* colour = reinterpret_cast<REAL_VALUES_s*>(
        reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(kept.faces[0])->attributes_features)->fields[0]);
    DS_log_if_old(reinterpret_cast<node*>(colour));
    colour->values[0] = 0.25;
    colour->values[1] = 0.75;
    ASSERT_EQ(MOD_delete_body(reinterpret_cast<BODY_s*>(gone.body)), 0);
    for (const vector offset : {vector{0, 0.0314159265358979, 0}, vector{0, 0, -0.0271828182845905}}) {
        const cube_nodes added = build_cube(false, offset);
        ASSERT_EQ(MOD_attach_to_partition(added.body, partition), 1);
    }
    at["B"] = parts_record(partition);
    b = DS_new_pmark(partition);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(at["R"].empty());
    ASSERT_EQ(at["A"].size(), 2u);
    ASSERT_EQ(at["B"].size(), 3u);
    const int id_a = a->id, id_b = b->id;
    ASSERT_EQ(DS_transmit_partition(partition, key.c_str(), format, false, 1), 0);
    const std::size_t sent_deltas = store().deltas.size();

    ASSERT_NO_FATAL_FAILURE(restart_node_store());
    transfer_test::reports().clear();
    PARTITION_s* received = nullptr;
    int mode = 2;
    ASSERT_EQ(MOD_receive_partition(&received, partition_file(key, format).c_str(), format, false, &mode, false), 0);
    ASSERT_NE(received, nullptr);
    {
        SCOPED_TRACE("the received partition at its current mark");
        expect_same_parts(at["B"], parts_record(received));
    }
    // The roll to the received current mark made and removed nothing: each
    // node of the parts is one the stream made, and each node the stream
    // made is alive.
    ASSERT_NE(received->rcv_tags, nullptr);
    std::set<int> stream_tags;
    for (int i = 0; i < DS_variable_length(received->rcv_tags); ++i)
        if (const int tag = received->rcv_tags->values[i]; tag != 0) {
            stream_tags.insert(tag);
            EXPECT_NE(DS_node_of_tag(tag), nullptr) << "tag " << tag << " of the stream";
        }
    for (const graph_record& part : parts_record(received))
        for (node* n : part.walked)
            EXPECT_EQ(stream_tags.count(DS_tag_of_node(n)), 1u) << DS_type_descriptor_of(DS_node_type(n))->name;
    for (const auto& r : transfer_test::reports()) ADD_FAILURE() << "reported: " << r.format;

    std::map<int, PMARK_s*> by_id;
    PMARK_s* root = nullptr;
    receive_marks(received, id_a, id_b, sent_deltas, by_id, root);
    if (HasFatalFailure()) return;
    const std::pair<const char*, PMARK_s*> rolls[] = {
        {"A", by_id[id_a]}, {"R", root}, {"B", by_id[id_b]}, {"A", by_id[id_a]}};
    for (const auto& [name, mark] : rolls) {
        SCOPED_TRACE(std::string("rolled to ") + name);
        roll_to(mark);
        if (HasFatalFailure()) return;
        expect_same_parts(at[name], parts_record(received));
        EXPECT_TRUE(DS__roll_check());
    }
}

}  // namespace
