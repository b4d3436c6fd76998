// GM_ENTITY: interface functions on any entity named by a tag: its
// attributes and groups, its class, identifier, partition and user field,
// the tests of its kind, its copy and its printed description, and
// deletion; and GM_MEMORY_alloc and
// GM_MEMORY_register_callbacks of interface-owned memory.
//
// Every GM_ENTITY_ function runs in the interface call frame. Arrays they
// return are interface-owned memory tracked by the call, the caller's once
// the call succeeds. A part whose data is stored (state 5) is loaded before
// its attributes are looked at; the tag keeps naming it.
#include "kernel/interface/gmu.h"

#include "kernel/data/ass.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"

#include "kernel/base/utl.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int GM_CLASS_entity = 1000;
constexpr int GM_CLASS_attdef = 6003;

// The helpers below dispatch on this value before they cast a node to a concrete struct. The casts
// are reinterpret_casts that check nothing, so the type test has to come first.
int type_of(const node* n) { return DS_node_type(n); }

bool owns_attributes(const node* n) { return DS_type_in_class(type_of(n), ATTRIBUTE_OWNER_cl); }

// A pointer field of a node by name; null when the type has no such field.
node* pointer_field(node* n, const char* name)
{
    // The field is found by name at run time, so one helper serves node types of different layout.
    // A negative offset means the type lacks the field. Callers get null both for a missing field
    // and for one that holds null, so they must be content to treat the two alike, as
    // delete_entity does when it asks whether anything owns or instances a node.
    const int offset = DS_field_offset(type_of(n), name);
    return offset < 0 ? nullptr : *reinterpret_cast<node**>(reinterpret_cast<char*>(n) + offset);
}

// The node must be a part: whatever is not a BODY is read as an ASSEMBLY, with no further test.
// load_if_stored keeps to this by testing PART_cl first and relying on the short circuit of its
// condition.
int part_state(node* part)
{
    return type_of(part) == BODY_nt ? reinterpret_cast<BODY_s*>(part)->state
                                    : reinterpret_cast<ASSEMBLY_s*>(part)->state;
}

// Loads a stored part (state 5) before its chain is walked, under a jump
// handler and a temporary frame of its own as a heavy call would. 0, or the
// code raised for a failing load.
GM_ERROR_code_t load_if_stored(node* entity)
{
    // Entities that are not parts, and parts in a state other than 5, go straight through with 0,
    // so callers can use this on any attribute owner.
    if (!DS_type_in_class(type_of(entity), PART_cl) || part_state(entity) != 5) return 0;
    // The mark is taken before the protected load and cleared after it on both outcomes. A load
    // that jumps out through the handler comes back here as false, so its temporary nodes are
    // released just as those of a successful load are.
    node* mark = DS_temp_mark();
    const bool loaded = ERR_protect([&] { return GMU_ensure_part_loaded(entity, false); },
                                    [](const ERR_record&) { return false; });
    DS_temp_clear(mark);
    // The failure is raised only after the temporary frame has been cleared. The handler itself
    // does no more than turn the jump into false.
    return loaded ? 0 : GMU_raise_deferred_error();
}

// The ATTRIBUTE nodes of the entity's chain, most recently attached first;
// only those of `definition` when it is not null.
std::vector<node*> attributes_of(node* entity, const node* definition)
{
    // The result is a snapshot of the chain, in chain order. That lets GM_ENTITY_delete_attribs
    // delete the nodes while it loops, and lets GM_ENTITY_ask_first_attrib take the front element.
    // An entity without a chain head gives an empty vector. For a stored part, load_if_stored must
    // have run before this.
    std::vector<node*> found;
    node** head = ASS_chain_head(entity);
    for (node* m = head != nullptr ? *head : nullptr; m != nullptr; m = ASS_chain_next(m)) {
        // The chain is not made of attributes alone: GM_ENTITY_ask_owning_groups walks the same
        // chain for MEMBER_OF_FEATURE nodes. Without this test the cast to ATTRIBUTE_s below would
        // read a node of another layout.
        if (type_of(m) != ATTRIBUTE_nt) continue;
        if (definition != nullptr &&
            reinterpret_cast<node*>(reinterpret_cast<ATTRIBUTE_s*>(m)->definition) != definition) {
            continue;
        }
        found.push_back(m);
    }
    return found;
}

// An interface-owned array of the tags of `nodes`, tracked by the call;
// null after 901 or 900 was deferred.
int* tag_array(const std::vector<node*>& nodes)
{
    // Callers come here only with a non-empty vector, and report an empty result as a zero count
    // with a null array. Three nodes and a 4-byte int, for example, ask for 12 bytes. The true
    // argument is what has the call track the block, unlike the false passed by GM_MEMORY_alloc.
    int* tags = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int) * nodes.size()), true));
    if (tags == nullptr) return nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) tags[i] = DS_tag_of_node(nodes[i]);
    return tags;
}

// Shorthand for errors that name an argument and, for arrays, the index of the element at fault.
// It passes 0 as the entity; places that report the entity itself, such as copy_entity, call
// GMU_raise_error_fn directly.
GM_ERROR_code_t raise(GM_ERROR_code_t code, int argno, GM_ERROR_severity_t severity = GM_ERROR_mild,
                      int argindex = -1)
{
    return GMU_raise_error_fn(code, severity, argno, argindex, 0);
}

// The argument number is fixed at 1, so this suits only functions whose entity is the first
// parameter. In the same way check_attdef assumes the definition is the second.
bool check_entity(int entity) { return GMU_check_tag_arg(entity, ENTITY_cl, GM_CLASS_entity, 1, false, -1); }
bool check_attdef(int attdef, bool allow_null)
{
    return GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 2, allow_null, -1);
}

// The node types whose tags name interface entities.
bool has_interface_class(int type)
{
    // This is a range test on the numeric order of the node types, so it depends on ASSEMBLY_nt to
    // REGION_nt staying a run of interface types. A type inserted between them is accepted here
    // without being listed, while one added outside the run needs its own case below.
    if (type >= ASSEMBLY_nt && type <= REGION_nt) return true;
    switch (type) {
    case POINT_nt: case LINE_nt: case CIRCLE_nt: case ELLIPSE_nt: case INTERSECTION_nt:
    case PLANE_nt: case CYLINDER_nt: case CONE_nt: case SPHERE_nt: case TORUS_nt:
    case BLENDED_EDGE_nt: case OFFSET_SURF_nt: case SWEPT_SURF_nt: case SPUN_SURF_nt:
    case LIST_nt: case ATTRIB_DEF_nt: case ATTRIBUTE_nt: case FEATURE_nt: case TRANSFORM_nt:
    case PE_SURF_nt: case B_SURFACE_nt: case PE_CURVE_nt: case PCURVE_nt: case TRIMMED_CURVE_nt:
    case B_CURVE_nt: case SP_CURVE_nt:
        return true;
    default:
        return false;
    }
}

bool curve_or_surface(int type)
{
    // Either bit is enough. Both may_be_deleted and copy_entity rely on this for their default
    // case, so a new curve or surface type with the right class bits becomes deletable and
    // copyable without being named there.
    return (DS_class_bits_of(type) & (DS_curve_bit | DS_surface_bit)) != 0;
}

// GM_ENTITY_delete asks this for every entry before it deletes the first one. It judges the type
// only; whether a particular node must stay because of its references is decided later by
// delete_entity. A type added here also needs a fitting branch there, or it falls into the
// geometry default.
bool may_be_deleted(int type)
{
    switch (type) {
    case ASSEMBLY_nt: case BODY_nt: case INSTANCE_nt: case TRANSFORM_nt: case LIST_nt:
    case ATTRIBUTE_nt: case FEATURE_nt: case POINT_nt:
        return true;
    default:
        return curve_or_surface(type);
    }
}

// A LIST the interface leaves alone: the bulletin board's, or a part's
// chain heads of its attributes.
bool list_kept(LIST_s* list)
{
    node* owner = reinterpret_cast<node*>(list->owner);
    // A list without an owner belongs to no part and no bulletin board, so it may be deleted.
    if (owner == nullptr) return false;
    if (type_of(owner) == BULLETIN_BOARD_nt) return true;
    if (!DS_type_in_class(type_of(owner), PART_cl)) return false;
    // A part can own other lists too, so the owner alone does not settle it. Only the very list
    // that the part's attribute_chains field points to is kept.
    return pointer_field(owner, "attribute_chains") == reinterpret_cast<node*>(list);
}

// Deletes one entry of GM_ENTITY_delete; false when the entity is kept
// because something still refers to it.
bool delete_entity(node* n)
{
    // A return of false is given before anything is changed, so the caller may try the same entry
    // again in a later pass, when its references may have gone.
    const int type = type_of(n);
    switch (type) {
    case ASSEMBLY_nt:
    case BODY_nt:
        // A part that still has an instance is kept. If the assembly holding that instance is in
        // the same request, a later pass can find this field null and delete the part. Both kinds
        // of part go through MOD_delete_body, hence the cast of an ASSEMBLY to BODY_s.
        if (pointer_field(n, "ref_instance") != nullptr) return false;
        MOD_delete_body(reinterpret_cast<BODY_s*>(n));
        return true;
    case INSTANCE_nt:
        MOD_delete_instance(reinterpret_cast<INSTANCE_s*>(n));
        return true;
    case LIST_nt:
        // A kept list is reported in the same way as a referenced entity, so GM_ENTITY_delete ends
        // with the still-referenced error for it.
        if (list_kept(reinterpret_cast<LIST_s*>(n))) return false;
        MOD_delete_list(reinterpret_cast<LIST_s*>(n));
        return true;
    case ATTRIBUTE_nt:
        ASS_delete_attrib(reinterpret_cast<ATTRIBUTE_s*>(n));
        return true;
    case FEATURE_nt:
        MOD_delete_feature(reinterpret_cast<FEATURE_s*>(n));
        return true;
    case POINT_nt:
    case TRANSFORM_nt:
        MOD_delete_geometry(n, true);
        return true;
    case B_CURVE_nt:
        if (pointer_field(n, "owner") == nullptr) return false;
        [[fallthrough]];
    default:
        // Geometry that has a geometric owner is kept for now. A type without that field gives
        // null from pointer_field and is deleted.
        if (pointer_field(n, "geometric_owner") != nullptr) return false;
        MOD_delete_geometry(n, true);
        return true;
    }
}

// Each interface function has its own descriptor and a table of argument names in parameter order.
// The table's length is passed to GMU_call by hand, so a change of parameters means changing the
// table, the count and the journalling step together.
GMU_fn_descriptor ask_attribs_descriptor;
GMU_arg_name ask_attribs_args[] = {"entity", "attdef", "n_attribs", "attribs"};
GMU_fn_descriptor ask_first_attrib_descriptor;
GMU_arg_name ask_first_attrib_args[] = {"entity", "attdef", "attrib"};
GMU_fn_descriptor delete_attribs_descriptor;
GMU_arg_name delete_attribs_args[] = {"entity", "attdef", "n_deleted"};
GMU_fn_descriptor may_own_descriptor;
GMU_arg_name may_own_args[] = {"entity", "attdef", "may_own"};
GMU_fn_descriptor owning_groups_descriptor;
GMU_arg_name owning_groups_args[] = {"entity", "n_groups", "groups"};
GMU_fn_descriptor ask_class_descriptor;
GMU_arg_name ask_class_args[] = {"entity", "class"};
GMU_fn_descriptor ask_identifier_descriptor;
GMU_arg_name ask_identifier_args[] = {"entity", "identifier"};
GMU_fn_descriptor ask_partition_descriptor;
GMU_arg_name ask_partition_args[] = {"entity", "partition"};
GMU_fn_descriptor ask_user_field_descriptor;
GMU_arg_name ask_user_field_args[] = {"entity", "user_field"};
GMU_fn_descriptor set_user_field_descriptor;
GMU_arg_name set_user_field_args[] = {"entity", "user_field"};
GMU_fn_descriptor delete_descriptor;
GMU_arg_name delete_args[] = {"n_entities", "$GMU_int_array(entities , n_entities)"};
GMU_fn_descriptor is_descriptor;
GMU_arg_name is_args[] = {"may_be_entity", "is"};
// The five kind tests share ask_kind and pick their slot by index: 0 curve, 1 surface, 2 topology,
// 3 part, 4 geometry. A sixth test needs both arrays enlarged.
GMU_fn_descriptor is_kind_descriptor[5];
GMU_arg_name is_kind_args[5][2] = {{"entity", "is"}, {"entity", "is"}, {"entity", "is"},
                                   {"entity", "is"}, {"entity", "is"}};
GMU_fn_descriptor register_callbacks_descriptor;
GMU_arg_name register_callbacks_args[] = {"callbacks"};
GMU_fn_descriptor copy_descriptor;
GMU_arg_name copy_args[] = {"entity", "copy"};
GMU_fn_descriptor description_descriptor;
GMU_arg_name description_args[] = {"tag", "options", "description"};

// The copy of GM_ENTITY_copy: a part with everything in it, a new instance
// of the same part, geometry with its dependents, or a group with the same
// members; 10 for anything else.
GM_ERROR_code_t copy_entity(int entity, int* copy)
{
    node* n = DS_node_of_tag(entity);
    // A tag without a node is given type 1, which matches no case and fails the type > 1 test in
    // the default branch. It therefore ends as a wrong-entity error, and the null pointer is not
    // dereferenced.
    const int type = n == nullptr ? 1 : type_of(n);
    node* made = nullptr;
    switch (type) {
    case ASSEMBLY_nt:
    case BODY_nt: {
        // The part must be loaded before MOD_copy_part sees it, since the copy takes in everything
        // the part holds. A failed load returns here, before a copy has been started.
        if (!GMU_ensure_part_loaded(n, true)) return GMU_raise_deferred_error();
        const int result = MOD_copy_part(&made, n, false);
        // Result 1 is the one failure the caller can act on, so it has its own mild error naming
        // the entity. Other non-zero results, and a zero result without a node, are reported as
        // internal trouble and raised as a serious system error.
        if (result == 1) return GMU_raise_error_fn(GM_ERROR_part_not_isolated, GM_ERROR_mild, 0, -1, entity);
        if (result != 0 || made == nullptr) {
            ERR_report("GM", "GM_ENTITY", "GM_ENTITY_copy", ERR_mild_internal, 0,
                       "unexpected return form MOD_copy_part");
            return raise(GM_ERROR_system_error, 0, GM_ERROR_serious);
        }
        break;
    }
    case INSTANCE_nt: made = reinterpret_cast<node*>(MOD_copy_instance(reinterpret_cast<INSTANCE_s*>(n))); break;
    case FEATURE_nt: made = reinterpret_cast<node*>(MOD_copy_feature(reinterpret_cast<FEATURE_s*>(n))); break;
    case POINT_nt:
    case TRANSFORM_nt: made = MOD_copy_geometry(n); break;
    default:
        if (type > 1 && curve_or_surface(type)) {
            made = MOD_copy_geometry(n);
            break;
        }
        return GMU_raise_error_fn(GM_ERROR_wrong_entity, GM_ERROR_mild, 0, -1, entity);
    }
    // This covers the branches that have no result code: a null from the instance, feature or
    // geometry copy becomes a serious system error, and *copy is left unwritten.
    if (made == nullptr) return raise(GM_ERROR_system_error, 0, GM_ERROR_serious);
    *copy = DS_tag_of_node(made);
    return 0;
}

// The limit counts the terminating null, so a description has at most 7999 characters. The print
// buffer and the finished text both keep to it.
constexpr int description_limit = 8000;

// The node a decimal address printed by the node printer names, when it is
// a live node with a tag; null otherwise.
node* tagged_node_at(unsigned long long address)
{
    // The number comes from printed text and may be anything, so it has to pass each test in turn
    // before it is treated as a node. The plausibility test looks at the address of the header,
    // which lies DS_header_size bytes before the block, and the short circuit keeps DS_validate
    // from being called when that test fails.
    if (address == 0) return nullptr;
    const auto* block = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
    if (!DS__SA_plausible_address(block - DS_header_size) || !DS_validate(block, ANY_NODE_cl)) return nullptr;
    node* n = const_cast<node*>(reinterpret_cast<const node*>(block));
    // A live node may have no tag. It is then reported as null, and describe leaves its address in
    // the text, as there is no tag to print instead.
    return DS_tag_of_node(n) != 0 ? n : nullptr;
}

// The class name of the description's head line, or null for a node that
// is described as internal.
const char* head_class_name(const node* n, char* buffer, int length)
{
    // Partitions, pmarks and marks are named here directly instead of being passed to
    // GMU_ENTITY_ask_class_name. The result may point into the caller's buffer, so it must not be
    // used after that buffer is gone.
    switch (type_of(n)) {
    case PARTITION_nt: return "GM_CLASS_partition";
    case PMARK_nt: return "GM_CLASS_pmark";
    case MARK_nt: return "GM_CLASS_mark";
    case WORLD_nt: return nullptr;
    default: return GMU_ENTITY_ask_class_name(n, buffer, length);
    }
}

// The description of a live node: a head line, then the printed lines with
// "tag is #" lines left out and node addresses given as tags.
std::string describe(int tag, node* n)
{
    // The buffer starts as all zeros, so if the printer writes nothing it reads as an empty
    // string, and the fallback below takes over.
    std::vector<char> printed(description_limit, '\0');
    UTL__vformat(printed.data(), description_limit, "$node\n", UTL_make_args(static_cast<const void*>(n)));
    std::string text = printed.data();
    if (text.empty()) {
        char fallback[96];
        std::snprintf(fallback, sizeof fallback, "*** error generating description of tag #%d\n", tag);
        text = fallback;
    }
    // Text that opens with '<' or '*' has no ordinary head line to replace, so it is returned
    // whole. The fallback above takes this way too: for tag 7 the result is "Internal *** error
    // generating description of tag #7" and a newline.
    if (text[0] == '<' || text[0] == '*') return "Internal " + text;
    std::string out;
    std::string body = text;
    char name_buffer[64];
    // A tag above the highest one issued names an internal node, which has
    // no entity class whatever its type.
    const bool internal_tag = tag > DS_highest_tag();
    const char* name = internal_tag ? nullptr : head_class_name(n, name_buffer, static_cast<int>(sizeof name_buffer));
    if (name == nullptr) {
        // An ordinary tag whose class has no name is unexpected and is reported, but the
        // description is still produced in the internal form. WORLD is left out of the report
        // because head_class_name gives null for it on purpose.
        if (!internal_tag && type_of(n) != WORLD_nt)
            ERR_report("GM", "GM_ENTITY", "ask_description", ERR_mild_internal, 0,
                       "tag $d wrongly classified as internal", tag);
        out = "Internal ";
    } else {
        char head[128];
        std::snprintf(head, sizeof head, "%s tag #%d\n", name, tag);
        out = head;
        // The new head replaces the printer's first line, so the body starts after the first
        // newline; if there is none, the body is empty. In the internal branch the body is still
        // the whole printed text, and "Internal " is put in front of its first line.
        const std::size_t line_end = text.find('\n');
        body = line_end == std::string::npos ? std::string() : text.substr(line_end + 1);
    }
    constexpr std::size_t most = description_limit - 1;
    bool line_start = true;
    for (std::size_t i = 0; i < body.size() && out.size() < most;) {
        // The test applies only at the start of a line, so the same words further along a line are
        // kept. Skipping the line leaves line_start true, so several such lines in a row are all
        // dropped.
        if (line_start && body.compare(i, 8, "tag is #") == 0) {
            const std::size_t end = body.find('\n', i);
            i = end == std::string::npos ? body.size() : end + 1;
            continue;
        }
        const char c = body[i];
        // The first digit must be 1 to 9, so "@0" stays as it is printed. As an example, if the
        // node at address 5000 has tag 12, "@5000" becomes "#12".
        if (c == '@' && i + 1 < body.size() && body[i + 1] >= '1' && body[i + 1] <= '9') {
            std::size_t j = i + 1;
            unsigned long long address = 0;
            bool fits = true;
            while (j < body.size() && body[j] >= '0' && body[j] <= '9') {
                // j - i is the position of the digit after the '@', counted from 1. From the 22nd
                // digit on the number is marked as not fitting, but the loop still runs to the end
                // of the digits. Such a number is not looked up.
                if (j - i > 21) fits = false;
                if (fits) address = address * 10 + static_cast<unsigned>(body[j] - '0');
                ++j;
            }
            // When the address names no tagged node, nothing is consumed: the '@' is copied below
            // as a plain character and its digits follow one by one, so the text comes out
            // unchanged.
            if (node* referenced = fits ? tagged_node_at(address) : nullptr) {
                out += '#';
                out += std::to_string(DS_tag_of_node(referenced));
                i = j;
                line_start = false;
                continue;
            }
        }
        out += c;
        line_start = c == '\n';
        ++i;
    }
    // The loop tests the length before each step, but one step can add several characters. With
    // 7998 characters in place, adding "#1234" gives 8003, which is cut back to 7999 here.
    if (out.size() > most) out.resize(most);
    return out;
}

GM_ERROR_code_t ask_description(int tag, const GM_ENTITY_ask_description_o_t* options, char** description)
{
    // Both pointers are tested before *description is written, and the options come first, so a
    // call with both null reports argument 2.
    if (options == nullptr) return raise(GM_ERROR_null_arg_address, 2);
    if (description == nullptr) return raise(GM_ERROR_null_arg_address, 3);
    *description = nullptr;
    std::string text;
    // Tag 0 is not an error: it gives an empty string, for which one byte is still allocated to
    // hold the terminator. The caller thus gets a pointer to "" and not null.
    if (tag != 0) {
        node* n = DS_node_of_tag(tag);
        if (n == nullptr) {
            GMU_defer_error(GM_ERROR_not_an_entity, GM_ERROR_mild, 0, -1, 0);
            return GMU_raise_deferred_error();
        }
        text = describe(tag, n);
    }
    // The std::string dies with this function, so the text is copied to interface memory tracked
    // by the call. The extra byte is for the terminating null, which the memcpy copies along.
    auto* copy = static_cast<char*>(GMU_memory_alloc(static_cast<int>(text.size()) + 1, true));
    if (copy == nullptr) return GMU_raise_deferred_error();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *description = copy;
    return 0;
}

// The five GM_ENTITY_is_ tests: light, the entity checked, 22 for no node.
GM_ERROR_code_t ask_kind(int which, const char* name, int entity, GM_LOGICAL_t* is,
                         bool (*test)(int type))
{
    return GMU_call(is_kind_descriptor[which], name, 2, is_kind_args[which], false,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&]() -> GM_ERROR_code_t {
                                  // The tag is looked up again although check_entity has run,
                                  // because with checking off a tag without a node can reach this
                                  // point. *is is written only when the node exists.
                                  node* n = DS_node_of_tag(entity);
                                  if (n == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                                  *is = test(type_of(n)) ? 1 : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_logical(*is); }});
}

// The work of the user-field functions: "no user fields" (deferred) when the session has
// no user fields; `access` on the entity's node, a serious system error
// when there is none or the access fails.
template <class Access>
GM_ERROR_code_t user_field_work(int entity, Access access)
{
    // The session's field length is tested before the node, so a session without user fields gets
    // that error whatever the entity is. With a length above zero, `access` must return true for
    // success.
    if (DS_user_field_length() <= 0) {
        GMU_defer_error(GM_ERROR_no_user_fields, GM_ERROR_mild, 0, -1, 0);
        return GMU_raise_deferred_error();
    }
    node* n = DS_node_of_tag(entity);
    if (n == nullptr || !access(n)) return raise(GM_ERROR_system_error, 0, GM_ERROR_serious);
    return 0;
}

// The prelude of the attribute functions: the entity and the attribute
// definition journalled and checked (attdef 0, every definition, allowed
// where `any_attdef`), then `work`, then `journal_results`.
template <class Work, class JournalResults>
GM_ERROR_code_t attribute_call(GMU_fn_descriptor& descriptor, const char* name, int argument_count,
                               GMU_arg_name* argument_names, bool heavy, int entity, int attdef, bool any_attdef,
                               Work work, JournalResults journal_results)
{
    // The two checks are joined by &&, so a bad entity hides a bad definition and only the first
    // error is deferred. The `heavy` flag is handed on unchanged; of the functions using this
    // helper, only GM_ENTITY_delete_attribs sets it.
    return GMU_call(descriptor, name, argument_count, argument_names, heavy,
                    GMU_steps{[&] {
                                  GMU_journal_tag(entity);
                                  GMU_journal_tag(attdef);
                              },
                              [&] { return check_entity(entity) && check_attdef(attdef, any_attdef); }, work,
                              journal_results});
}

// The owner and definition nodes of an attribute function's tags: 22 is
// raised for a tag without a node; attdef 0 (where `any_attdef`) gives a
// null definition.
GM_ERROR_code_t attribute_nodes(node** owner, node** definition, int entity, int attdef, bool any_attdef)
{
    *owner = DS_node_of_tag(entity);
    if (*owner == nullptr) return raise(GM_ERROR_not_an_entity, 1);
    *definition = any_attdef && attdef == 0 ? nullptr : DS_node_of_tag(attdef);
    // A null definition has two meanings here. With attdef 0 and any_attdef set it stands for
    // every definition and is accepted; in other cases it is a tag without a node and is raised
    // against argument 2. For a function that does not accept 0, the wildcard must not get
    // through, as attributes_of would then match every attribute.
    if (*definition == nullptr && !(any_attdef && attdef == 0)) return raise(GM_ERROR_not_an_entity, 2);
    return 0;
}

// Whether the owner's attribute chain may be walked: false for an entity
// that owns no attributes, or (the code in *code) for a stored part that
// fails to load.
bool chain_ready(node* owner, GM_ERROR_code_t* code)
{
    *code = 0;
    // Callers return *code when this is false. For an entity that cannot own attributes the code
    // is 0, so the call succeeds with the empty result the caller has already stored. Outputs must
    // therefore be set to their empty values before this is called.
    if (!owns_attributes(owner)) return false;
    *code = load_if_stored(owner);
    return *code == 0;
}

} // namespace

GM_ERROR_code_t GM_ENTITY_ask_attribs(int entity, int attdef, int* n_attribs, int** attribs)
{
    return attribute_call(
        ask_attribs_descriptor, "GM_ENTITY_ask_attribs", 4, ask_attribs_args, false, entity, attdef, true,
        [&]() -> GM_ERROR_code_t {
            // The array pointer may be null when the caller wants only the count. It is cleared
            // before any error can be returned from the work, so a failed lookup does not leave an
            // old pointer in it.
            if (attribs != nullptr) *attribs = nullptr;
            node *owner = nullptr, *definition = nullptr;
            if (const GM_ERROR_code_t code = attribute_nodes(&owner, &definition, entity, attdef, true)) return code;
            *n_attribs = 0;
            GM_ERROR_code_t code;
            if (!chain_ready(owner, &code)) return code;
            const std::vector<node*> found = attributes_of(owner, definition);
            // No array is made for an empty result. The count is stored only after the allocation
            // has succeeded, so running out of memory leaves a count of 0 with a null array.
            if (!found.empty() && attribs != nullptr) {
                *attribs = tag_array(found);
                if (*attribs == nullptr) return GMU_raise_deferred_error();
            }
            *n_attribs = static_cast<int>(found.size());
            return 0;
        },
        [&] {
            GMU_journal_int(*n_attribs);
            GMU_journal_tags(attribs != nullptr ? *attribs : nullptr, *n_attribs);
        });
}

GM_ERROR_code_t GM_ENTITY_ask_first_attrib(int entity, int attdef, int* attrib)
{
    return attribute_call(
        ask_first_attrib_descriptor, "GM_ENTITY_ask_first_attrib", 3, ask_first_attrib_args, false, entity, attdef,
        false,
        [&]() -> GM_ERROR_code_t {
            node *owner = nullptr, *definition = nullptr;
            if (const GM_ERROR_code_t code = attribute_nodes(&owner, &definition, entity, attdef, false)) return code;
            *attrib = 0;
            GM_ERROR_code_t code;
            if (!chain_ready(owner, &code)) return code;
            const std::vector<node*> found = attributes_of(owner, definition);
            // The chain runs from the newest attribute to the oldest, so the front is the one most
            // recently attached. When none matches, the call succeeds with tag 0.
            if (!found.empty()) *attrib = DS_tag_of_node(found.front());
            return 0;
        },
        [&] { GMU_journal_tag(*attrib); });
}

GM_ERROR_code_t GM_ENTITY_delete_attribs(int entity, int attdef, int* n_deleted)
{
    return attribute_call(
        delete_attribs_descriptor, "GM_ENTITY_delete_attribs", 3, delete_attribs_args, true, entity, attdef, false,
        [&]() -> GM_ERROR_code_t {
            *n_deleted = 0;
            node *owner = nullptr, *definition = nullptr;
            if (const GM_ERROR_code_t code = attribute_nodes(&owner, &definition, entity, attdef, false)) return code;
            GM_ERROR_code_t code;
            if (!chain_ready(owner, &code)) return code;
            // The loop runs over the snapshot and not the live chain, because ASS_delete_attrib
            // removes the node whose link the walk would need next. The count goes up after each
            // deletion, so it gives the number of deletions finished so far.
            for (node* a : attributes_of(owner, definition)) {
                ASS_delete_attrib(reinterpret_cast<ATTRIBUTE_s*>(a));
                ++*n_deleted;
            }
            return 0;
        },
        [&] { GMU_journal_int(*n_deleted); });
}

GM_ERROR_code_t GM_ENTITY_may_own_attdef(int entity, int attdef, GM_LOGICAL_t* may_own)
{
    return attribute_call(
        may_own_descriptor, "GM_ENTITY_may_own_attdef", 3, may_own_args, false, entity, attdef, false,
        [&]() -> GM_ERROR_code_t {
            *may_own = 0;
            node* owner = DS_node_of_tag(entity);
            node* definition = DS_node_of_tag(attdef);
            // With checking off a tag without a node is the caller's
            // error; it owns nothing.
            if (owner == nullptr || definition == nullptr) return 0;
            GM_ERROR_code_t code;
            // An entity that owns no attributes leaves here with code 0 and the answer false
            // stored above. A stored part is loaded first, before ASS_legal_owner is asked.
            if (!chain_ready(owner, &code)) return code;
            *may_own = ASS_legal_owner(owner, reinterpret_cast<ATTRIB_DEF_s*>(definition)) ? 1 : 0;
            return 0;
        },
        [&] { GMU_journal_logical(*may_own); });
}

GM_ERROR_code_t GM_ENTITY_ask_owning_groups(int entity, int* n_groups, int** groups)
{
    return GMU_call(
        owning_groups_descriptor, "GM_ENTITY_ask_owning_groups", 3, owning_groups_args, false,
        GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                  [&]() -> GM_ERROR_code_t {
                      node* member = DS_node_of_tag(entity);
                      if (member == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                      *n_groups = 0;
                      if (groups != nullptr) *groups = nullptr;
                      // An entity whose type cannot belong to a group is answered with a zero
                      // count and a null array, not with an error.
                      if (!DS_type_in_class(type_of(member), FEATURE_MEMBER_cl)) return 0;
                      std::vector<node*> owning;
                      node** head = ASS_chain_head(member);
                      for (node* m = head != nullptr ? *head : nullptr; m != nullptr; m = ASS_chain_next(m)) {
                          // Each membership node on the chain adds one entry, in chain order;
                          // attributes on the same chain are passed over. Duplicates are not
                          // looked for, so the count is the number of membership nodes.
                          if (type_of(m) == MEMBER_OF_FEATURE_nt) {
                              owning.push_back(reinterpret_cast<node*>(
                                  reinterpret_cast<MEMBER_OF_FEATURE_s*>(m)->owning_feature));
                          }
                      }
                      // As in GM_ENTITY_ask_attribs, a null `groups` asks for the count alone, and
                      // the count is set last so that a failed allocation leaves it at 0.
                      if (!owning.empty() && groups != nullptr) {
                          *groups = tag_array(owning);
                          if (*groups == nullptr) return GMU_raise_deferred_error();
                      }
                      *n_groups = static_cast<int>(owning.size());
                      return 0;
                  },
                  [&] { GMU_journal_int(*n_groups); }});
}

GM_ERROR_code_t GM_ENTITY_ask_class(int entity, GM_CLASS_t* class_token)
{
    return GMU_call(ask_class_descriptor, "GM_ENTITY_ask_class", 2, ask_class_args, false,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&]() -> GM_ERROR_code_t {
                                  node* n = DS_node_of_tag(entity);
                                  if (n == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                                  *class_token = GMU_ENTITY_ask_class(n);
                                  return 0;
                              },
                              [&] { GMU_journal_int(*class_token); }});
}

GM_ERROR_code_t GM_ENTITY_ask_identifier(int entity, int* identifier)
{
    return GMU_call(ask_identifier_descriptor, "GM_ENTITY_ask_identifier", 2, ask_identifier_args, false,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&]() -> GM_ERROR_code_t {
                                  node* n = DS_node_of_tag(entity);
                                  if (n == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                                  // Not every node type has a node_id. For those without one the
                                  // answer is 0 and the call still succeeds, so 0 has to be read
                                  // as no identifier.
                                  const int offset = DS_field_offset(type_of(n), "node_id");
                                  *identifier = offset < 0 ? 0
                                                           : *reinterpret_cast<const int*>(
                                                                 reinterpret_cast<const char*>(n) + offset);
                                  return 0;
                              },
                              [&] { GMU_journal_int(*identifier); }});
}

GM_ERROR_code_t GM_ENTITY_ask_partition(int entity, int* partition)
{
    return GMU_call(ask_partition_descriptor, "GM_ENTITY_ask_partition", 2, ask_partition_args, false,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&]() -> GM_ERROR_code_t {
                                  // The rollback mode is tested before the entity is looked up, so
                                  // without partitioned rollback the call fails even for a good
                                  // tag. Once it is on, a node that lies in no partition gives tag
                                  // 0 and no error.
                                  if (!DS_partition_rollback_mode()) {
                                      return raise(GM_ERROR_rollback_not_started, 0);
                                  }
                                  node* n = DS_node_of_tag(entity);
                                  if (n == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                                  PARTITION_s* holder = MOD_partition_of_node(n);
                                  *partition = holder != nullptr ? DS_tag_of_node(holder) : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_tag(*partition); }});
}

GM_ERROR_code_t GM_ENTITY_ask_user_field(int entity, int* user_field)
{
    return GMU_call(ask_user_field_descriptor, "GM_ENTITY_ask_user_field", 2, ask_user_field_args, false,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&] {
                                  const auto read = [&](node* n) { return DS_ask_user_field(n, user_field); };
                                  return user_field_work(entity, read);
                              },
                              [] {}});
}

GM_ERROR_code_t GM_ENTITY_set_user_field(int entity, const int* user_field)
{
    return GMU_call(set_user_field_descriptor, "GM_ENTITY_set_user_field", 2, set_user_field_args, true,
                    GMU_steps{[&] { GMU_journal_tag(entity); },
                              [&] {
                                  // The array is checked against the session's field length, here
                                  // before the work. A session without user fields is still
                                  // refused, by user_field_work, and nothing is written.
                                  return check_entity(entity) &&
                                         GMU_check_int_array0(user_field, DS_user_field_length(), 2);
                              },
                              [&] {
                                  const auto write = [&](node* n) { return DS_set_user_field(n, user_field); };
                                  return user_field_work(entity, write);
                              },
                              [] {}});
}

GM_ERROR_code_t GM_ENTITY_delete(int n_entities, const int* entities)
{
    return GMU_call(
        delete_descriptor, "GM_ENTITY_delete", 2, delete_args, true,
        GMU_steps{[&] {
                      GMU_journal_int(n_entities);
                      GMU_journal_tags(entities, n_entities);
                  },
                  [&] {
                      return GMU_check_tag_array(entities, n_entities, ENTITY_cl, GM_CLASS_entity, 2, false,
                                                 false);
                  },
                  [&]() -> GM_ERROR_code_t {
                      if (n_entities <= 0) return 0;
                      // The caller's array is const, so progress is kept in this copy, where an
                      // entry is set to 0 once it is done with.
                      std::vector<int> remaining(entities, entities + n_entities);
                      for (int i = 0; i < n_entities; ++i) {
                          node* n = DS_node_of_tag(remaining[i]);
                          // All entries are tested before the first deletion, so a request with
                          // one unsuitable entity is refused with the model unchanged, and the
                          // error carries the index of that entry.
                          if (n == nullptr || !may_be_deleted(type_of(n))) {
                              return raise(GM_ERROR_wrong_entity, 2, GM_ERROR_mild, i);
                          }
                      }
                      // Passes until one deletes nothing: deleting a part can
                      // free what an earlier entry still kept.
                      bool deleted_any = false;
                      int kept_index = -1;
                      int left = n_entities;
                      // Take two entries where the second still refers to the first. Pass one
                      // keeps entry 0 and deletes entry 1, so left goes from 2 to 1; pass two then
                      // deletes entry 0 and left is 0. The loop ends because each further pass
                      // needs at least one entry finished in the pass before.
                      for (bool progress = true; progress && left > 0;) {
                          progress = false;
                          for (int i = 0; i < n_entities; ++i) {
                              if (remaining[i] == 0) continue;
                              node* n = DS_node_of_tag(remaining[i]);
                              // A tag that no longer names a node counts as done. This covers an
                              // entity that went together with an earlier entry, and a tag given
                              // twice whose node is already gone.
                              if (n != nullptr && !delete_entity(n)) {
                                  kept_index = i;
                                  continue;
                              }
                              remaining[i] = 0;
                              --left;
                              progress = true;
                              deleted_any = true;
                          }
                      }
                      if (left == 0) return 0;
                      // The last pass finished nothing, so each entry still left set kept_index in
                      // turn and the highest index is reported: with entries 0 and 2 kept, that is
                      // 2. The error is serious if some entries were finished, since the model is
                      // then no longer as it was before the call, and mild if none were.
                      return raise(GM_ERROR_still_referenced, 2,
                                   deleted_any ? GM_ERROR_serious : GM_ERROR_mild, kept_index);
                  },
                  [] {}});
}

GM_ERROR_code_t GM_ENTITY_copy(int entity, int* copy)
{
    return GMU_call(copy_descriptor, "GM_ENTITY_copy", 2, copy_args, true,
                    GMU_steps{[&] { GMU_journal_tag(entity); }, [&] { return check_entity(entity); },
                              [&] { return copy_entity(entity, copy); }, [&] { GMU_journal_tag(*copy); }});
}

GM_ERROR_code_t GM_ENTITY_ask_description(int tag, const GM_ENTITY_ask_description_o_t* options,
                                          char** description)
{
    return GMU_call(
        description_descriptor, "GM_ENTITY_ask_description", 3, description_args, true,
        GMU_steps{[&] {
                      // The tag is journalled as a plain integer and is not checked as an entity,
                      // because this function also describes nodes that are not interface
                      // entities, such as partitions and marks, and tags above the highest one
                      // issued.
                      GMU_journal_int(tag);
                      GMU_journal_record_begin();
                      if (options != nullptr) GMU_journal_int(options->o_t_version);
                      GMU_journal_record_end();
                  },
                  [&] {
                      // A missing options record is refused by the work, as
                      // a missing output is.
                      if (options == nullptr || options->o_t_version == 1) return true;
                      GMU_defer_error(GM_ERROR_o_t_version_unknown, GM_ERROR_mild, 2, -1, 0);
                      return false;
                  },
                  [&] { return ask_description(tag, options, description); },
                  [&] { GMU_journal_string(description != nullptr ? *description : nullptr); }});
}

GM_ERROR_code_t GM_ENTITY_is(int may_be_entity, GM_LOGICAL_t* is)
{
    return GMU_call(is_descriptor, "GM_ENTITY_is", 2, is_args, false,
                    GMU_steps{[&] { GMU_journal_int(may_be_entity); }, [] { return true; },
                              [&]() -> GM_ERROR_code_t {
                                  // The value may be any integer, so a bad one is answered with
                                  // false and not with an error, and the check step lets
                                  // everything through. Zero and negative numbers are not looked
                                  // up at all: -5 gives 0.
                                  node* n = may_be_entity > 0 ? DS_node_of_tag(may_be_entity) : nullptr;
                                  *is = n != nullptr && has_interface_class(type_of(n)) ? 1 : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_logical(*is); }});
}

GM_ERROR_code_t GM_ENTITY_is_curve(int entity, GM_LOGICAL_t* is)
{
    return ask_kind(0, "GM_ENTITY_is_curve", entity, is,
                    [](int type) { return (DS_class_bits_of(type) & DS_curve_bit) != 0; });
}

GM_ERROR_code_t GM_ENTITY_is_surf(int entity, GM_LOGICAL_t* is)
{
    return ask_kind(1, "GM_ENTITY_is_surf", entity, is,
                    [](int type) { return (DS_class_bits_of(type) & DS_surface_bit) != 0; });
}

GM_ERROR_code_t GM_ENTITY_is_topol(int entity, GM_LOGICAL_t* is)
{
    return ask_kind(2, "GM_ENTITY_is_topol", entity, is,
                    [](int type) { return (DS_class_bits_of(type) & DS_topology_bit) != 0; });
}

GM_ERROR_code_t GM_ENTITY_is_part(int entity, GM_LOGICAL_t* is)
{
    return ask_kind(3, "GM_ENTITY_is_part", entity, is,
                    [](int type) { return (DS_class_bits_of(type) & DS_part_bit) != 0; });
}

GM_ERROR_code_t GM_ENTITY_is_geom(int entity, GM_LOGICAL_t* is)
{
    return ask_kind(4, "GM_ENTITY_is_geom", entity, is, [](int type) {
        // A TRANSFORM is refused by type, whatever its class bits say, so this answers false for
        // it although copy and delete handle it together with points.
        return (DS_class_bits_of(type) & DS_geometry_bit) != 0 && type != TRANSFORM_nt;
    });
}

GM_ERROR_code_t GM_MEMORY_alloc(int n_bytes, void** pointer)
{
    // This function does not go through GMU_call. It writes its own journal entry and returns its
    // codes directly without raising them, so the steps here must stay in the order arguments,
    // work, results.
    GMU_journal_begin("GM_MEMORY_alloc");
    GMU_journal_int(n_bytes);
    GMU_journal_end_args();

    GM_ERROR_code_t code = 0;
    // A request for zero bytes is an error with a null pointer, not an empty block. The allocation
    // below is made with tracking off, so the block is the caller's at once and is not tied to the
    // outcome of a call.
    if (n_bytes == 0) {
        *pointer = nullptr;
        code = GM_ERROR_zero_bytes_required;
    } else {
        *pointer = GMU_memory_alloc(n_bytes, false);
        if (*pointer == nullptr) code = GM_ERROR_memory_full;
    }

    GMU_journal_return();
    // The pointer is journalled only on success; a failure leaves the return section empty and
    // adds a note naming the code once that section is closed.
    if (code == 0) GMU_journal_pointer(*pointer);
    GMU_journal_end_return();
    if (code != 0) GMU_journal_note("%s returns %s", "GM_MEMORY_alloc", GMU_error_code_name(code));
    return code;
}

GM_ERROR_code_t GM_MEMORY_register_callbacks(GM_MEMORY_callbacks_t callbacks)
{
    // Registering is allowed before the session starts, so the frame's
    // started check is passed over.
    const bool was_started = GMU_modeller_started();
    // The started flag is forced on only for the length of this call and put back to its saved
    // value below, on success and on refusal alike. An early return added between the two would
    // leave a session that was never started marked as started.
    GMU_set_modeller_started(true);
    const GM_ERROR_code_t code = GMU_call(
        register_callbacks_descriptor, "GM_MEMORY_register_callbacks", 1, register_callbacks_args, false,
        GMU_steps{[&] {
                      GMU_journal_record_begin();
                      GMU_journal_pointer(reinterpret_cast<const void*>(callbacks.allocator));
                      GMU_journal_pointer(reinterpret_cast<const void*>(callbacks.freer));
                      GMU_journal_record_end();
                  },
                  [] { return true; },
                  [&]() -> GM_ERROR_code_t {
                      // The change is refused while the interface memory does not allow it.
                      // Allocator and freer are replaced together, as a pair, so that blocks are
                      // given back to the freer that belongs to their allocator.
                      if (!GMU_memory_callbacks_changeable()) {
                          return raise(GM_ERROR_memory_not_empty, 0);
                      }
                      GMU_set_memory_callbacks(callbacks.allocator, callbacks.freer);
                      return 0;
                  },
                  [] {}});
    GMU_set_modeller_started(was_started);
    return code;
}
