// The node-stream receive: golden bodies received into the graphs the
// writer's fixtures built, compared field by field through the descriptors;
// the same parts in 'T', 'B' and 'P' receive to equal graphs; damaged files
// end in their state with every node made so far freed, and the next
// receive works.
#include "cube_fixture.h"
#include "writer_fixture.h"

#include "kernel/base/null_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

using transfer_test::fixture_path;
using transfer_test::read_file;
using transfer_test::write_file;

// The frustrum's text header of a part file.
std::string frustrum_header()
{
    // The literals join into one string with explicit line ends. Its opening "**" is also what the
    // golden test looks for to tell a whole part file from a bare body.
    return "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n"
           "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n"
           "**PART1;\nFORMAT=text;\n**PART2;\nSCH=SCH_1001123_10004;\nUSFLD_SIZE=0;\n**PART3;\n"
           "**END_OF_HEADER*****************************************************************\n";
}

std::string damaged_path(const std::string& name) { return fixture_path("damaged/" + name); }

// Matches the message template, not the filled-in text, so callers pass "Duplicate index $d" with
// its placeholder. Reports pile up until cleared, so a test that asks about one receive clears
// them just before it.
bool reported(const std::string& format)
{
    for (const auto& r : transfer_test::reports())
        if (r.format == format) return true;
    return false;
}

// Compares two graphs from their roots: the same node types, variable
// lengths and transmitted values, and pointers that pair up one to one.
// A pointer to a node of a type that is not transmitted is expected null
// in the received graph; doubles agree within `relative` (text drops
// noise in the 16th digit).
class graph_comparison {
public:
    // A `relative` of 0.0 asks for equal doubles.
    explicit graph_comparison(double relative) : relative_(relative) {}

    // Walks both graphs with a work list instead of recursion, so long chains of nodes cost no
    // stack depth. Both roots must be non-null, since they are queued without passing through
    // pair().
    void compare(node* sent, node* received)
    {
        pending_.push_back({sent, received});
        while (!pending_.empty()) {
            auto [a, b] = pending_.back();
            pending_.pop_back();
            // A failed ASSERT inside compare_node returns from that call only, so the loop goes on
            // and the other pairs are still compared.
            compare_node(a, b);
        }
    }

    // Counts the pairs reached through pointers; the root is among them once some pointer leads
    // back to it. Tests use it as proof that the walk went deep enough.
    std::size_t nodes() const { return pairs_.size(); }

private:
    // Checks one pointer against its counterpart and queues the two nodes when the sent one is met
    // for the first time. The result tells whether they were queued; compare_node has no use for
    // it. `where` names the field in failure messages.
    bool pair(node* a, node* b, const std::string& where)
    {
        // The null test must come first, because DS_node_type reads the node.
        if (a == nullptr || !DS_type_descriptor_of(DS_node_type(a))->transmittable) {
            EXPECT_EQ(b, nullptr) << where;
            return false;
        }
        if (b == nullptr) {
            ADD_FAILURE() << where << ": received null";
            return false;
        }
        // The first meeting fixes the partner: once A is paired with X, each later pointer to A
        // must lead to X on the received side. A known node is not queued again.
        auto found = pairs_.find(a);
        if (found != pairs_.end()) {
            EXPECT_EQ(found->second, b) << where << ": pointers do not pair up";
            return false;
        }
        // Recorded before its fields are compared, so cycles such as two fins that name each other
        // as `other` end instead of queuing each other forever.
        pairs_[a] = b;
        pending_.push_back({a, b});
        return true;
    }

    void compare_node(node* a, node* b)
    {
        const int type = DS_node_type(a);
        const DS_type_descriptor* d = DS_type_descriptor_of(type);
        // Type and length have to agree before the field loop, which reads `b` with the descriptor
        // and element count of `a`. With a mismatch it could read beyond the end of `b`, hence
        // ASSERT and not EXPECT.
        ASSERT_EQ(DS_node_type(b), type) << d->name;
        ASSERT_EQ(DS_variable_length(b), DS_variable_length(a)) << d->name;
        const char* da = reinterpret_cast<const char*>(a);
        const char* db = reinterpret_cast<const char*>(b);
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            const char letter = field.type[0];
            // An n_elements of 0 means a single value, 1 means as many as the node's variable
            // length, and a larger number is a fixed array. On a node of variable length 24, the
            // values 0, 1 and 3 give 1, 24 and 3 elements.
            const int count = field.n_elements == 0 ? 1 : field.n_elements == 1 ? DS_variable_length(a)
                                                                                 : field.n_elements;
            const int size = DS_layout_of_letter(letter, 8).size;
            const std::string where = std::string(d->name) + "." + field.name;
            for (int k = 0; k < count; ++k) {
                // Element k starts k * size bytes after the field's offset; the product is formed
                // in long long so that a long variable part cannot overflow int.
                const char* ea = da + field.offset + static_cast<long long>(k) * size;
                const char* eb = db + field.offset + static_cast<long long>(k) * size;
                // The sent value of such a field is ignored, since the stream does not carry it;
                // the received node must hold the default for the letter. Letter 'q' is exempt
                // from the check. The smaller of the two sizes keeps memcmp inside both the
                // element and the default.
                if (!field.transmitted) {
                    int default_size = 0;
                    const void* value = DS__default_for_datatype(&default_size, letter);
                    if (letter != 'q') {
                        EXPECT_EQ(std::memcmp(eb, value, static_cast<std::size_t>(std::min(size, default_size))), 0)
                            << where << " takes its letter's default";
                    }
                    continue;
                }
                if (letter == 'p') {
                    node *pa = nullptr, *pb = nullptr;
                    // Copied out with memcpy because the field is known only as bytes at an
                    // offset, not as a typed member.
                    std::memcpy(&pa, ea, sizeof pa);
                    std::memcpy(&pb, eb, sizeof pb);
                    pair(pa, pb, where);
                } else if (letter == 't') {
                    int ta = 0, tb = 0;
                    std::memcpy(&ta, ea, 4);
                    std::memcpy(&tb, eb, 4);
                    pair(ta ? DS_node_of_tag(ta) : nullptr, tb ? DS_node_of_tag(tb) : nullptr, where);
                } else if (letter == 'f' || letter == 'v' || letter == 'i' || letter == 'b' || letter == 'h') {
                    // An element is compared double by double: 24 bytes give 3. For 'h' only the
                    // first three doubles count, and whatever follows them is not compared.
                    const int doubles = letter == 'h' ? 3 : size / 8;  // an hvec of a part keeps its point
                    for (int i = 0; i < doubles; ++i) {
                        double x = 0, y = 0;
                        std::memcpy(&x, ea + 8 * i, 8);
                        std::memcpy(&y, eb + 8 * i, 8);
                        // The tolerance scales with the sent value: at 1e-15, an x of 100 allows a
                        // difference of 1e-13, while an x of 0 allows none. The test is "<=" so
                        // that equal values pass when `relative_` is 0, and a NaN on either side
                        // fails.
                        EXPECT_LE(std::fabs(x - y), relative_ * std::fabs(x)) << where << " " << x << " " << y;
                    }
                } else {
                    // Letters not handled above must match byte for byte.
                    EXPECT_EQ(std::memcmp(ea, eb, static_cast<std::size_t>(size)), 0) << where;
                }
            }
        }
    }

    double relative_;
    // From sent node to its received partner.
    std::map<node*, node*> pairs_;
    // Pairs already matched whose fields are still to be compared.
    std::vector<std::pair<node*, node*>> pending_;
};

class NodeReceive : public transfer_test::StartedStore {
protected:
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave a receive open, so it is thrown away
        // while the store is still up. This also runs after receives that have already ended.
        DS_receive_abandon();
        StartedStore::TearDown();
    }

    // Receives the part file `name` in `format`; the root, or null with
    // `DS_state` set. The stream is ended (or abandoned) either way.
    static node* receive(const std::string& stem, int format, DS_rcv_node_check check = nullptr)
    {
        // The extension follows the format, so a file must be stored under the matching name
        // first. Neutral files are asked for as binary and use .xmt_bin.
        const std::string name = stem + (format == DS_xmt_format_text ? ".xmt_txt" : ".xmt_bin");
        // The comment is handed to the caller, who releases it with DS_free; null means the start
        // failed. The tests read DS_state() after this function returns, so they rely on the
        // abandon below leaving the state alone.
        char* comment = DS_receive_start(name.c_str(), static_cast<int>(name.size()), DS_xmt_type_part, format, false);
        if (comment == nullptr) {
            DS_receive_abandon();
            return nullptr;
        }
        DS_free(comment);
        node* root = DS_receive_continue(check, nullptr, nullptr);
        if (root == nullptr)
            DS_receive_abandon();
        else
            DS_receive_end(false);
        return root;
    }

    static void copy_in(const std::string& from, const std::string& to)
    {
        // Loops reuse the same target name for each case; without overwriting, the second copy
        // would throw.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    // Writes the part stream of `root` as "sent" in `format`; the file name.
    static std::string transmit(node* root, int format)
    {
        // The 4 is the length of "sent". EXPECT is used because ASSERT cannot return from a
        // function with a result. Each call writes under the same stem, so callers copy the file
        // away before they transmit again.
        EXPECT_TRUE(DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 1001123", "sent", 4,
                                DS_xmt_type_part, format, false, nullptr, nullptr, false, 0));
        return format == DS_xmt_format_text ? "sent.xmt_txt" : "sent.xmt_bin";
    }

    // A snapshot of the store's block counts. Equal snapshots before and after a failed receive
    // show that it left no net growth in either kind of block.
    struct counts {
        int permanent, temporary;
        bool operator==(const counts&) const = default;
    };
    static counts store_counts()
    {
        DS_statistics_t s{};
        DS_statistics(&s);
        return {s.permanent_blocks, s.temporary_blocks};
    }
};

TEST_F(NodeReceive, GoldenBodiesReceiveToTheGraphsTheyWereWrittenFrom)
{
    struct golden_case {
        const char* name;
        std::string file;
        int format;
        bool cube;
    };
    const golden_case cases[] = {
        {"golden cube text", fixture_path("cube.xmt_txt"), DS_xmt_format_text, true},
        {"cube example text", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t", DS_xmt_format_text, true},
        {"cube example binary", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_b", DS_xmt_format_binary, true},
        {"golden small graph text", fixture_path("small_graph.xmt_txt"), DS_xmt_format_text, false},
    };
    const cube_nodes cube = build_cube(true);
    node* small = small_graph();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = c.format == DS_xmt_format_text ? "given.xmt_txt" : "given.xmt_bin";
        // Read first because its start decides what is written: rfind("**", 0) can match only at
        // position 0, so a file that opens with "**" is written as it is and a bare body gets the
        // frustrum header in front.
        const std::string content = read_file(c.file);
        // The golden bodies are bodies; the examples are whole files.
        write_file(local, content.rfind("**", 0) == 0 ? content
                                                       : frustrum_header() + content);
        node* root = receive("given", c.format);
        ASSERT_NE(root, nullptr) << "state " << DS_state();
        graph_comparison comparison(c.format == DS_xmt_format_text ? 1e-15 : 0.0);
        comparison.compare(c.cube ? cube.body : small, root);
        // A lower bound on the pairs met, so that a comparison which ended early cannot pass for a
        // good one.
        EXPECT_GT(comparison.nodes(), c.cube ? 60u : 2u);
        EXPECT_FALSE(DS__rcv_in_progress());
    }
}

TEST_F(NodeReceive, TextBinaryAndNeutralFormsReceiveToEqualGraphs)
{
    const cube_nodes cube = build_cube(true);
    for (int format : {DS_xmt_format_text, DS_xmt_format_binary, DS_xmt_format_neutral}) {
        SCOPED_TRACE(format);
        const std::string file = transmit(cube.body, format);
        // The neutral file is received below as binary, so this marker check is what shows that a
        // neutral file was really written.
        if (format == DS_xmt_format_neutral) {
            EXPECT_EQ(transfer_test::body_of(read_file(file))[0], 'P');
        }
        // Moved to a name of its own because the second transmit of this pass writes "sent" again.
        copy_in(file, format == DS_xmt_format_text ? "form.xmt_txt" : "form.xmt_bin");
        node* root = receive("form", format == DS_xmt_format_neutral ? DS_xmt_format_binary : format);
        ASSERT_NE(root, nullptr) << "state " << DS_state();
        graph_comparison comparison(format == DS_xmt_format_text ? 1e-15 : 0.0);
        comparison.compare(cube.body, root);
        // Received again, what was received compares equal to the cube too.
        const std::string again = transmit(root, format);
        copy_in(again, format == DS_xmt_format_text ? "again.xmt_txt" : "again.xmt_bin");
        node* second = receive("again", format == DS_xmt_format_neutral ? DS_xmt_format_binary : format);
        // Here the first received graph plays the sent side, so this checks that a received graph
        // can itself be transmitted and received without change.
        ASSERT_NE(second, nullptr);
        graph_comparison exact(format == DS_xmt_format_text ? 1e-15 : 0.0);
        exact.compare(root, second);
    }
}

TEST_F(NodeReceive, DamagedFilesEndInTheirStateWithNothingLeftAndTheNextReceiveWorks)
{
    struct damaged_case {
        const char* file;
        int format;
        int state;
        // With null, only the state is checked.
        const char* message;  // the failure's message, or null
    };
    const damaged_case cases[] = {
        {"empty.xmt_txt", DS_xmt_format_text, 4, nullptr},  // the frustrum opens no empty file
        {"header_only.xmt_txt", DS_xmt_format_text, 8, nullptr},
        {"truncated.xmt_txt", DS_xmt_format_text, 8, nullptr},
        {"truncated.xmt_bin", DS_xmt_format_binary, 8, "premature end of file reached"},
        {"wrong_schema_key.xmt_txt", DS_xmt_format_text, 17, nullptr},
        {"unknown_node_type.xmt_txt", DS_xmt_format_text, 8, " Map for node type $d not found in transmit schema"},
        {"node_type_out_of_range.xmt_txt", DS_xmt_format_text, 8, "received node type $d not in range"},
        {"huge_variable_count.xmt_txt", DS_xmt_format_text, 8, "variable count $d of node type $d out of range"},
        {"variable_count_past_end.xmt_txt", DS_xmt_format_text, 8, nullptr},
        {"no_marker.xmt_txt", DS_xmt_format_text, 8, "corrupt file (no Binary/Text marker)"},
        {"negative_comment_length.xmt_txt", DS_xmt_format_text, 8, "invalid comment length $d"},
        {"negative_key_length.xmt_txt", DS_xmt_format_text, 8, "invalid Schema version length $d"},
        {"user_field_length_17.xmt_txt", DS_xmt_format_text, 8, "invalid user field length $d"},
        {"bad_pointer_index.xmt_txt", DS_xmt_format_text, 8, "corrupt pointer-index $d encountered"},
        {"non_positive_index.xmt_txt", DS_xmt_format_text, 8, "non-positive index: %d"},
        {"duplicate_index.xmt_txt", DS_xmt_format_text, 8, "Duplicate index $d"},
        {"trailer_index.xmt_txt", DS_xmt_format_text, 8,
         "malformed file trailer: index value is $d instead of zero"},
        {"data_after_trailer.xmt_txt", DS_xmt_format_text, 8, "file contains more data than expected"},
        {"no_nodes.xmt_txt", DS_xmt_format_text, 8, "No nodes in receive file"},
        {"truncated.xmt_txt", DS_xmt_format_binary, 14, "text format not expected"},
        {"truncated.xmt_bin", DS_xmt_format_text, 14, "binary format not expected"},
    };
    // The fixture is a bare body, so it is read back and rewritten with the frustrum header to
    // make a file that can be received.
    copy_in(fixture_path("small_graph.xmt_txt"), "good.xmt_txt");
    {
        std::string good = read_file("good.xmt_txt");
        write_file("good.xmt_txt", frustrum_header() + good);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The copy is named after the requested format, not after the source file. In the last two
        // cases this puts the text file under .xmt_bin and the binary one under .xmt_txt, so the
        // receive finds the file and then rejects its marker with state 14.
        const std::string extension = c.format == DS_xmt_format_text ? ".xmt_txt" : ".xmt_bin";
        copy_in(damaged_path(c.file), "damaged" + extension);
        // Taken anew for each case, because the good graph received at the end of every pass stays
        // in the store.
        const counts before = store_counts();
        // Otherwise a message left by an earlier case could satisfy the check below.
        transfer_test::reports().clear();
        EXPECT_EQ(receive("damaged", c.format), nullptr);
        EXPECT_EQ(DS_state(), c.state);
        if (c.message != nullptr) {
            EXPECT_TRUE(reported(c.message)) << c.message;
        }
        EXPECT_EQ(store_counts(), before) << "every node and block of the failed receive is freed";
        EXPECT_FALSE(DS__rcv_in_progress());
        const counts good_before = store_counts();
        node* good = receive("good", DS_xmt_format_text);
        ASSERT_NE(good, nullptr) << "the next receive works";
        // The good file adds three permanent blocks. If a pass starts at P, it is back at P after
        // the failed receive and ends at P + 3, which is where the next pass starts.
        EXPECT_EQ(store_counts().permanent, good_before.permanent + 3);
    }
}

TEST_F(NodeReceive, PointersThatNameNoRecordOrAWrongTypeAreNulledAndTheReceiveSucceeds)
{
    copy_in(damaged_path("index_without_record.xmt_txt"), "no_record.xmt_txt");
    auto* first = reinterpret_cast<VERTEX_s*>(receive("no_record", DS_xmt_format_text));
    ASSERT_NE(first, nullptr) << DS_state();
    EXPECT_EQ(first->next, nullptr) << "index 99 has no record";
    // The unresolved pointer costs only itself: the vertex's other link and the point's
    // coordinates still arrive.
    ASSERT_NE(first->point, nullptr);
    EXPECT_EQ(first->point->pvec.y, 100.0);

    transfer_test::reports().clear();
    copy_in(damaged_path("pointer_to_wrong_type.xmt_txt"), "wrong_type.xmt_txt");
    first = reinterpret_cast<VERTEX_s*>(receive("wrong_type", DS_xmt_format_text));
    ASSERT_NE(first, nullptr) << DS_state();
    EXPECT_EQ(first->point, nullptr) << "a point field naming a vertex is nulled";
    EXPECT_TRUE(reported("Node index $d: $=node: field $s (no. $d): points to index $d: resolves to illegal $node"));
}

constexpr const char* stream_rcv_duplicate_warning = "Duplicate index $d used by $node and $node";

// The node ids of the vertices each duplicate-index warning names, in the
// order it names them, read as the warning is raised: the receive frees
// both nodes before it returns.
std::vector<std::vector<int>>& stream_rcv_duplicate_namings()
{
    // A function-local static, because the report filter is a plain function pointer and has no
    // object to keep its results in.
    static std::vector<std::vector<int>> namings;
    return namings;
}

// Stands in for record_report while one test runs. It passes each report on to it, so reported()
// goes on working.
int stream_rcv_record_duplicate_namings(int error_class, int code, const char* module, const char* file,
                                        const char* routine, const char* format, UTL_args args)
{
    if (std::strcmp(format, stream_rcv_duplicate_warning) == 0) {
        std::vector<int> ids;
        // The first argument is the index, so the nodes start at the second. Arguments of index 1,
        // vertex with id 2 and vertex with id 1 yield {2, 1}; a node that is not a vertex yields
        // -1, so its fields are not read as a vertex's.
        for (const UTL_arg& arg : args.subspan(1))
            ids.push_back(DS_node_type(arg.pointer) == VERTEX_nt ? static_cast<const VERTEX_s*>(arg.pointer)->node_id
                                                                 : -1);
        stream_rcv_duplicate_namings().push_back(ids);
    }
    return transfer_test::record_report(error_class, code, module, file, routine, format, args);
}

// Two vertex records of index 1 (node ids 1, then 2): a warning naming the
// index, the second record's node and the node that already holds the
// index, in that order, then the failure naming the index.
TEST_F(NodeReceive, ADuplicateIndexWarnsWithBothNodesBeforeItFails)
{
    copy_in(damaged_path("duplicate_index.xmt_txt"), "duplicate.xmt_txt");
    transfer_test::reports().clear();
    stream_rcv_duplicate_namings().clear();
    ERR_set_report_filter(&stream_rcv_record_duplicate_namings);
    // EXPECT, not ASSERT, so that a failure here still reaches the next line, which puts the usual
    // filter back for later tests.
    EXPECT_EQ(receive("duplicate", DS_xmt_format_text), nullptr);
    ERR_set_report_filter(&transfer_test::record_report);
    EXPECT_EQ(DS_state(), 8);
    EXPECT_TRUE(reported(stream_rcv_duplicate_warning));
    // The outer list has one entry, so the warning must also be raised exactly once.
    EXPECT_EQ(stream_rcv_duplicate_namings(), (std::vector<std::vector<int>>{{2, 1}}))
        << "the new node, then the node that holds the index";
    EXPECT_TRUE(reported("Duplicate index $d"));
}

TEST_F(NodeReceive, AHalfedgeWhoseEdgeNamesAFaceIsRepairedFromItsEdge)
{
    const cube_nodes cube = build_cube(false);
    auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[0]);
    // The edge still points at this fin while the fin's own link is wrong; that intact direction
    // is what the repair can work from.
    HALFEDGE_s* fin = edge->halfedge;
    fin->edge = reinterpret_cast<EDGE_s*>(cube.faces[0]);  // written as it stands
    const std::string file = transmit(cube.body, DS_xmt_format_binary);
    // Put back as soon as the file is written, so that the final comparison is against the intact
    // cube. It passes only if the received fin names the partner of this very edge.
    fin->edge = edge;
    copy_in(file, "repaired.xmt_bin");
    transfer_test::reports().clear();
    node* root = receive("repaired", DS_xmt_format_binary);
    ASSERT_NE(root, nullptr) << DS_state();
    EXPECT_TRUE(reported("fixup HALFEDGE->edge produces $node"));
    graph_comparison comparison(0.0);
    comparison.compare(cube.body, root);
}

// A node check lets the receive go on by returning 0; this one refuses at the first face it is
// shown.
int stop_at_faces(node* n) { return DS_node_type(n) == FACE_nt ? DS_rcv_stop : 0; }
// Global because the callback is a plain function pointer; the test resets it before use.
int done_count = 0;
void count_done(node*) { ++done_count; }

TEST_F(NodeReceive, NodeCheckStopsTheReceiveAndNothingSurvives)
{
    const cube_nodes cube = build_cube(true);
    copy_in(transmit(cube.body, DS_xmt_format_text), "stopped.xmt_txt");
    const counts before = store_counts();
    EXPECT_EQ(receive("stopped", DS_xmt_format_text, stop_at_faces), nullptr);
    EXPECT_EQ(DS_state(), DS_state_refused);
    EXPECT_EQ(store_counts(), before);

    // From here the calls are made directly, since receive() discards the comment and the tag list
    // that this part checks. The 15 passed below is the length of the file name.
    done_count = 0;
    char* comment = DS_receive_start("stopped.xmt_txt", 15, DS_xmt_type_part, DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr);
    EXPECT_STREQ(comment, ": TRANSMIT FILE created by modeller version 1001123");
    DS_free(comment);
    int version = 0, minor = 0;
    // Asked between start and continue: the schema is known once the start has succeeded, before a
    // node is read.
    EXPECT_TRUE(DS_receive_schema(&version, &minor));
    EXPECT_EQ(version, 1001123);
    EXPECT_EQ(minor, 10004);
    node* root = DS_receive_continue(nullptr, count_done, nullptr);
    ASSERT_NE(root, nullptr);
    node* tags = DS_receive_end(true);
    ASSERT_NE(tags, nullptr);
    // The list holds one tag for each call of count_done, and the first one belongs to the root.
    EXPECT_EQ(DS_variable_length(tags), done_count) << "the cube's indices are all records";
    EXPECT_EQ(reinterpret_cast<INT_VALUES_s*>(tags)->values[0], DS_tag_of_node(root));
}

TEST_F(NodeReceive, StartWhileAReceiveIsUnfinishedThrowsTheOldOneAway)
{
    copy_in(fixture_path("small_graph.xmt_txt"), "body.xmt_txt");
    write_file("small.xmt_txt", frustrum_header() + read_file("body.xmt_txt"));
    const counts before = store_counts();
    char* comment = DS_receive_start("small.xmt_txt", 13, DS_xmt_type_part, DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr);
    DS_free(comment);
    // Cleared between the two starts, so the report looked for below can only come from the second
    // one.
    transfer_test::reports().clear();
    comment = DS_receive_start("small.xmt_txt", 13, DS_xmt_type_part, DS_xmt_format_text, false);
    ASSERT_NE(comment, nullptr);
    DS_free(comment);
    EXPECT_TRUE(reported("previous receive was not completed"));
    DS_receive_abandon();
    // One abandon brings the store back to its count from before both starts, so the second start
    // must have released what the first one held.
    EXPECT_EQ(store_counts(), before);
    EXPECT_EQ(DS_receive_start("small.xmt_txt", 13, DS_xmt_type_part, 4, false), nullptr);
    EXPECT_TRUE(reported("xmt_format $d not supported"));
    EXPECT_EQ(DS_receive_start("small.xmt_txt", 13, DS_xmt_type_part, DS_xmt_format_applio, false), nullptr);
    EXPECT_EQ(DS_state(), DS_state_no_applio);
    comment = DS_receive_header("small.xmt_txt", 13, DS_xmt_type_part, DS_xmt_format_text);
    ASSERT_NE(comment, nullptr);
    EXPECT_STREQ(comment, ": TRANSMIT FILE created by modeller version 1001123");
    DS_free(comment);
    // Reading the header alone leaves no receive open, so there is nothing to end or abandon.
    EXPECT_FALSE(DS__rcv_in_progress());
}

TEST_F(NodeReceive, UserFieldLongerThanTheSessionsIsRefusedWhenUserFieldsAreReceived)
{
    const std::string body = read_file(fixture_path("small_graph.xmt_txt"));
    std::string with_fields = body;
    // The last digit of the key is the user field size. Changing it from 0 to 2 keeps the key's
    // length, so a length stored ahead of it stays true.
    const std::string key = "SCH_1001123_100040 ";
    with_fields.replace(with_fields.find(key), key.size(), "SCH_1001123_100042 ");
    // Two words after every record.
    for (const char* record_end : {"1.5 0 ", "?0 ", "-.05 "}) {
        // Line breaks are removed so that a record's last words are found even where the text
        // wraps. After the first pass there are none left to erase.
        std::string flat = with_fields;
        std::erase(flat, '\n');
        with_fields = flat;
        const auto at = with_fields.find(record_end);
        // Placed directly behind the record's last word, so the reader meets 7 and 9 where the key
        // now promises two user field words.
        with_fields.insert(at + std::strlen(record_end), "7 9 ");
    }
    write_file("fields.xmt_txt", frustrum_header() + with_fields + "\n");
    // The final true asks for user fields. The refusal comes at the start, before any node is
    // read; receive() below passes false for the same file and succeeds.
    char* comment = DS_receive_start("fields.xmt_txt", 14, DS_xmt_type_part, DS_xmt_format_text, true);
    EXPECT_EQ(comment, nullptr);
    EXPECT_EQ(DS_state(), DS_state_user_field);
    EXPECT_NE(receive("fields", DS_xmt_format_text), nullptr) << "without user fields the words are skipped";
}

}  // namespace
