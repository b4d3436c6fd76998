// REC: the entry points of the earlier modeller's reader.
//
// `REC_version` reads an earlier file's header and tells which schema update
// it carries; `REC_part` reads the whole file into node records, checks it
// and hands the records to the conversion.
//
// On every way out of either entry point the file is closed once, its
// temporary frame is cleared, and (for `REC_part`) the bulletin-board
// filters it cleared are restored; a `REC_part` that does not answer 7 has
// freed every node it made. What a problem record gathers lives in its own
// frame, or, when it has none, in the frame current at the call.
#include "kernel/transfer/rec.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/mnd.h"
#include "kernel/transfer/mod.h"

#include <cstring>

namespace {

constexpr const char* file_label = "REC";

UTL_byte_seq sequence_of(const char* text, int length)
{
    return UTL_byte_seq{reinterpret_cast<const unsigned char*>(text), length < 0 ? 0 : length};
}

// The bulletin board's filters, cleared while the part is built so that
// building it records no events, and set back afterwards.
class board_filters {
public:
    void gather_and_clear()
    {
        MOD_bb_ask_filters(&codes_, &lists_);
        MOD_bb_set_filters(nullptr, 0, nullptr);
        held_ = codes_->list_length > 0;
    }

    void restore()
    {
        if (!held_) return;
        held_ = false;
        const int n = codes_->list_length;
        auto* codes = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * n, 2, nullptr));
        auto* lists = static_cast<LIST_s**>(DS_alloc(static_cast<int>(sizeof(LIST_s*)) * n, 2, nullptr));
        LIS_read_entries(codes, codes_, 1, n);
        LIS_read_entries(lists, lists_, 1, n);
        MOD_bb_set_filters(codes, n, lists);
    }

private:
    LIST_s* codes_ = nullptr;
    LIST_s* lists_ = nullptr;
    bool held_ = false;
};

constexpr const char* warnings[] = {
    "REC returns corrupt file contents\nKey: >$byte_seq<",   "REC returns wrong version\nKey: >$byte_seq<",
    "REC returns io error\nKey: >$byte_seq<",                "REC returns incompatible attrib defs\nKey: >$byte_seq<",
    "REC returns invalid key\nKey: >$byte_seq<",             "REC returns key not found\nKey: >$byte_seq<",
    "REC body contains withdrawn blend\nKey: >$byte_seq<"};

bool reader_code(int code) { return code >= REC_code_corrupt && code <= REC_code_withdrawn_blend; }

// A problem record without a frame of its own is lent one, a list made in
// the caller's frame, for the time of the read: what the conversion and the
// mending record then outlives the read's own temporary frame.
class lent_problem_frame {
public:
    explicit lent_problem_frame(MOD_problems* problems) : problems_(problems)
    {
        if (problems_ != nullptr && problems_->frame == nullptr) {
            problems_->frame = reinterpret_cast<node*>(LIS_create(LIS_pointer_type, LIS_temporary));
            lent_ = true;
        }
    }
    ~lent_problem_frame()
    {
        if (lent_) problems_->frame = nullptr;
    }
    lent_problem_frame(const lent_problem_frame&) = delete;
    lent_problem_frame& operator=(const lent_problem_frame&) = delete;

private:
    MOD_problems* problems_;
    bool lent_ = false;
};

}  // namespace

void (*REC__after_read_hook)(REC_map* map) = nullptr;

REC_options REC__options_of(const MOD_problems* options)
{
    if (options == nullptr || options->options == nullptr) return REC_options{};
    return {options->options[MOD_option_mend] != 0, options->options[MOD_option_skip_unsupported_blends] != 0};
}

int REC_part(node** root, MOD_problems* options, const char* key, int key_length, bool binary)
{
    const bool options_given = options != nullptr;
    const REC_options flags = REC__options_of(options);
    *root = nullptr;
    const lent_problem_frame kept(options);
    DS_temp_scope frame;
    board_filters filters;
    REC_map* map = nullptr;
    ERR_handler_scope handler;
    try {
        REC__open(key, key_length, binary);
        filters.gather_and_clear();
        REC_schema* schema = REC__read_schema_header();
        if (schema->name != nullptr && std::strcmp(schema->name, "ZENDSCHMA") == 0)
            ERR_report("REC", file_label, "REC_part", ERR_warning, 0, REC_layout_note);
        REC__read_schema(schema);
        REC__check_schema(schema);
        map = REC__read_map(schema);
        if (REC__read_int() != 1)
            REC__fail(file_label, "REC_part", ERR_severe, REC_code_corrupt, "more than one root node in xmt file");
        REC__alloc_nodes(*map);
        REC__read_nodes(*map);
        if (REC__after_read_hook != nullptr) REC__after_read_hook(map);
        if (REC__read_int() != 1)
            REC__fail(file_label, "REC_part", ERR_severe, REC_code_corrupt, "root node not first node");
        const char* name = REC__read_string();
        node* part = REC__convert(options, map, key, key_length, name);
        if (options_given && flags.mend) MND_zenobra(options, part);
        filters.restore();
        REC__close();
        *root = part;
        return REC_result_received;
    } catch (const ERR_unwind& failure) {
        const bool ours = handler.catches(failure);
        REC__close_quietly();
        if (map != nullptr) REC__free_made_nodes(*map);
        filters.restore();
        if (!ours) throw;
        const int code = failure.record.code;
        if (!reader_code(code))
            ERR_report("REC", file_label, "REC_part", ERR_resignal, code, "");
        ERR_report("REC", file_label, "REC_part", ERR_warning, 0, warnings[code - REC_code_corrupt],
                   sequence_of(key, key_length));
        return code - REC_code_corrupt;
    }
}

int REC_version(int* version, const char* key, int key_length, bool binary)
{
    *version = 0;
    DS_temp_scope frame;
    ERR_handler_scope handler;
    try {
        REC__open(key, key_length, binary);
        const REC_schema* schema = REC__read_schema_header();
        if (std::strcmp(schema->name, "ZENDSCHMA") != 0)
            REC__fail(file_label, "REC_version", ERR_severe, REC_code_corrupt, "Schema name ($s) wrong",
                      schema->name);
        if (schema->version != 6)
            REC__fail(file_label, "REC_version", ERR_severe, REC_code_corrupt, "Schema version ($d.$d) wrong",
                      schema->version, schema->update);
        int found = 0;
        if (schema->update == 117)
            found = 100;
        else if (schema->update == 126)
            found = 200;
        else
            REC__fail(file_label, "REC_version", ERR_severe, REC_code_corrupt, "Schema update ($d) wrong",
                      schema->update);
        REC__close();
        *version = found;
        return REC_result_received;
    } catch (const ERR_unwind& failure) {
        const bool ours = handler.catches(failure);
        REC__close_quietly();
        if (!ours) throw;
        switch (failure.record.code) {
        case REC_code_corrupt: return 0;
        case REC_code_io: return 2;
        case REC_code_invalid_key: return 4;
        case REC_code_not_found: return 5;
        default: ERR_report("REC", file_label, "REC_version", ERR_resignal, failure.record.code, "");
        }
        return 0;
    }
}
