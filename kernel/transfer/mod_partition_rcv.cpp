// Partition and delta receive: a whole partition read from a partition
// stream into a new partition, and then, for a partition received for
// rollback, the marks and deltas of a deltas stream spliced under its
// current mark.
//
// Invariants:
//  - a failed receive leaves no partition, node or delta of its own behind;
//  - every walk over a received mark tree or chain is bounded, and a tree
//    that is not a tree (a mark met twice, links that disagree, a mark
//    beyond the root without a delta of this receive) is a corrupt file;
//  - after a deltas receive the partition's current mark stands where the
//    received partition's current mark stood, so that the received deltas
//    keep their directions; nothing of the received partition but its other
//    marks and their deltas is kept.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/ds.h"
#include "kernel/model/gmf.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_PARTITION_RCV";
constexpr double size_agreement = 1.5987211554602254e-14;

// The schema numbers between which the rollback data changed.
constexpr int schema_changes[] = {9008};

bool sizes_agree(double a, double b)
{
    const double larger = std::abs(a) >= std::abs(b) ? a : b;
    if (larger == 0) return a == b;
    return std::abs(1 - (std::abs(a) <= std::abs(b) ? a / b : b / a)) <= size_agreement;
}

bool is_part(const node* n) { return n != nullptr && (type_of(n) == BODY_nt || type_of(n) == ASSEMBLY_nt); }

// Frees the nodes a receive made, by their tags, deleting the deltas that
// received marks hold (every key a received mark holds was written by this
// receive).
void free_received(const std::vector<int>& tags)
{
    for (const int tag : tags) {
        node* n = DS_node_of_tag(tag);
        if (n == nullptr) continue;
        if (type_of(n) == PMARK_nt) {
            auto* m = reinterpret_cast<PMARK_s*>(n);
            if (m->delta_key != 0) GMF_delta_delete(m->delta_key, true);
            m->delta_key = 0;
        }
        if (type_of(n) == ATTRIB_DEF_nt) reinterpret_cast<ATTRIB_DEF_s*>(n)->identifier = nullptr;
        DS_free(n);
    }
}

// The parts of a received WORLD: its bodies, then its assemblies.
std::vector<node*> parts_of(WORLD_s* world)
{
    std::vector<node*> parts;
    for (BODY_s* b : chain_of(world->body, [](BODY_s* x) { return x->next; })) parts.push_back(as_node(b));
    for (ASSEMBLY_s* a : chain_of(world->assembly, [](ASSEMBLY_s* x) { return x->next; })) parts.push_back(as_node(a));
    return parts;
}

// The pre-conversion checks and the size check of every part, and no
// assembly instancing itself: 0, 10 or 13.
int check_parts(const std::vector<node*>& parts)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        node* p = parts[i];
        if (!is_part(p)) return MOD_rcv_corrupt;
        // A ring of boundary surfaces back to the first is cut by the sweep
        // of unused geometry, which visits the parts as the loop below the
        // checks does; a ring of a part it passes over would stay.
        const int state = type_of(p) == BODY_nt ? reinterpret_cast<BODY_s*>(p)->state
                                                : reinterpret_cast<ASSEMBLY_s*>(p)->state;
        const bool swept = i == 0 || (state != MOD_part_stored && state != MOD_part_unloaded);
        if (!MOD__rcv_check_structure(p, swept) || !MOD__rcv_check_attributes(p) || !MOD__rcv_check_nurbs(p))
            return MOD_rcv_corrupt;
        // An assembly carries the size settings it was modelled under as a
        // body does, and is held to them the same way.
        const bool body = type_of(p) == BODY_nt;
        const double res_size = body ? reinterpret_cast<BODY_s*>(p)->res_size : reinterpret_cast<ASSEMBLY_s*>(p)->res_size;
        const double res_linear =
            body ? reinterpret_cast<BODY_s*>(p)->res_linear : reinterpret_cast<ASSEMBLY_s*>(p)->res_linear;
        if (!sizes_agree(res_size, RES_size()) || !sizes_agree(res_linear, RES_linear())) return MOD_rcv_size_mismatch;
    }
    return MOD__rcv_assemblies_acyclic(parts) ? 0 : MOD_rcv_corrupt;
}

// The received definitions that the session already knows (each with the
// session's definition) and those it does not.
struct attdef_plan {
    std::vector<std::pair<ATTRIB_DEF_s*, ATTRIB_DEF_s*>> known;
    std::vector<ATTRIB_DEF_s*> unknown;
    // The name nodes given to received definitions that came without one:
    // no node of the stream, so a failed receive frees them itself.
    std::vector<std::pair<ATTRIB_DEF_s*, ATT_DEF_ID_s*>> named;

    void free_names()
    {
        for (const auto& [d, id] : named) {
            if (d->identifier == id) d->identifier = nullptr;
            DS_free(as_node(id));
        }
        named.clear();
    }
};

// Reconciles the WORLD's definitions with the session's: 0, or 4 when a
// definition of a known identifier differs from the session's. A definition
// without a name takes the name of its type, so that it meets the session's
// definition of that type.
int plan_attdefs(WORLD_s* world, attdef_plan& plan)
{
    for (ATTRIB_DEF_s* d : chain_of(world->attrib_def, [](ATTRIB_DEF_s* x) { return x->next; })) {
        if (d->identifier == nullptr)
            if (ATT_DEF_ID_s* id = ASS_attdef_id_of_type(d->type_id); id != nullptr) {
                DS_log_if_old(as_node(d));
                d->identifier = id;
                plan.named.emplace_back(d, id);
            }
        ATTRIB_DEF_s* e = d->identifier != nullptr ? ASS_find_attdef_by_id(d->identifier) : nullptr;
        if (e == nullptr || e == d) {
            plan.unknown.push_back(d);
            continue;
        }
        if (!ASS_attdefs_equal(e, d)) return MOD_rcv_attdef_mismatch;
        plan.known.emplace_back(d, e);
    }
    return 0;
}

// The attributes of the parts that name a received definition move to the
// session's one.
void redirect_attributes(const std::vector<node*>& parts, const attdef_plan& plan)
{
    for (node* p : parts) {
        LIST_s* chains = type_of(p) == BODY_nt ? reinterpret_cast<BODY_s*>(p)->attribute_chains
                                               : reinterpret_cast<ASSEMBLY_s*>(p)->attribute_chains;
        if (chains == nullptr || !LIS_validate(chains, LIS_pointer_type)) continue;
        for (int i = 1; i <= chains->list_length; ++i) {
            node* entry = LIS_pointer_at(chains, i);
            if (entry == nullptr || type_of(entry) != ATTRIBUTE_nt) continue;
            auto* first = reinterpret_cast<ATTRIBUTE_s*>(entry);
            for (const auto& [received, session] : plan.known)
                if (first->definition == received)
                    for (ATTRIBUTE_s* a : chain_of(first, [](ATTRIBUTE_s* x) { return x->next_of_type; }))
                        a->definition = session;
        }
    }
}

// Every pmark reached from `root` once, each link agreeing with its
// partner, every mark but the root with a delta, none of them outside
// `received`; the marks in `*marks`. False (a corrupt file) otherwise.
bool pmark_tree_sound(PMARK_s* root, const pointer_set<node*>& received, std::vector<PMARK_s*>* marks)
{
    if (root == nullptr || root->preceding != nullptr || root->next_sibling != nullptr || root->prev_sibling != nullptr)
        return false;
    pointer_set<const void*> met;
    std::vector<PMARK_s*> pending{root};
    met.insert(root);
    while (!pending.empty()) {
        PMARK_s* m = pending.back();
        pending.pop_back();
        marks->push_back(m);
        if (m != root && m->delta_key == 0) return false;
        PMARK_s* before = nullptr;
        for (PMARK_s* c = m->first_following; c != nullptr; before = c, c = c->next_sibling) {
            if (received.count(as_node(c)) == 0 || !met.insert(c).second) return false;
            if (c->preceding != m || c->prev_sibling != before) return false;
            pending.push_back(c);
        }
    }
    return true;
}

// The deltas file that goes with a partition file: the frustrum names the
// two kinds ".xmp" and ".xmd" (".P" and ".D" for ".x_t" names); any other
// key is taken as it stands.
std::string deltas_key_of(const char* key, int length)
{
    std::string name(key, static_cast<std::size_t>(length));
    for (const char* suffix : {".xmp_txt", ".xmp_bin"})
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, suffix) == 0) name[name.size() - 5] = 'd';
    for (const char* suffix : {".P_T", ".P_B"})
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, suffix) == 0) name[name.size() - 3] = 'D';
    return name;
}

// The status of a receive whose stream gave no root. A stream that failed
// has freed what it read and set the state; one that holds no record at
// its first index (a stream numbered as the continuation of another) is
// still open with its records and deltas, which go: a corrupt file.
int status_without_root()
{
    if (!DS__rcv_state().in_progress) return MOD__rcv_status_of_state(DS_state());
    DS_receive_abandon();
    return MOD_rcv_corrupt;
}

}  // namespace

int MOD__major_version(int v) { return v / 100000; }

bool MOD__schema_change_between(int a, int b)
{
    for (const int c : schema_changes)
        if ((a < c && b >= c) || (b < c && a >= c)) return true;
    return false;
}

int MOD__rcv_compatibility(int v, int s)
{
    if (s == DS_schema_version()) return 2;
    if (MOD__schema_change_between(s, DS_schema_version())) return 3;
    return MOD__major_version(v) == MOD__major_version(DS_modeller_version()) ? 1 : 0;
}

int MOD_receive_partition(PARTITION_s** out, const char* key, int format, bool receive_user_fields, int* mode,
                          bool allow_other_version)
{
    *out = nullptr;
    const int key_length = static_cast<int>(std::strlen(key));
    char* comment = DS_receive_start(key, key_length, DS_xmt_type_partition, format, receive_user_fields);
    if (comment == nullptr) {
        const int status = MOD__rcv_status_of_state(DS_state());
        DS_receive_abandon();
        return status;
    }
    int v = 0, s = 0;
    DS_receive_schema(&v, &s);
    if (*mode == 2) {
        const int compatibility = MOD__rcv_compatibility(v, s);
        if (compatibility == 3 || (compatibility == 0 && !allow_other_version)) {
            *mode = 0;
            DS_free(comment);
            DS_receive_abandon();
            return MOD_rcv_rollback_refused;
        }
    }
    DS_free(comment);
    node* root = DS_receive_continue(MOD__rcv_withdrawn_blend, [](node* n) { MOD__rcv_fill_x_axis(n); }, nullptr);
    if (root == nullptr) return status_without_root();
    if (type_of(root) != WORLD_nt) {
        DS_receive_abandon();
        return MOD_rcv_corrupt;
    }
    auto* world = reinterpret_cast<WORLD_s*>(root);
    const std::vector<node*> parts = parts_of(world);
    int status = check_parts(parts);
    attdef_plan plan;
    if (status == 0) status = plan_attdefs(world, plan);
    if (status != 0) {
        plan.free_names();
        DS_receive_abandon();
        return status;
    }
    redirect_attributes(parts, plan);
    // As the part receive visits them: the first part always, a later one
    // only when it is neither stored nor unloaded.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        node* p = parts[i];
        const int state = type_of(p) == BODY_nt ? reinterpret_cast<BODY_s*>(p)->state
                                                : reinterpret_cast<ASSEMBLY_s*>(p)->state;
        if (i > 0 && (state == MOD_part_stored || state == MOD_part_unloaded)) continue;
        if (type_of(p) == BODY_nt) MOD__delete_unused_geom(reinterpret_cast<BODY_s*>(p));
        MOD__rcv_reset_self_int(p);
    }
    // The foreign geometry is settled while the stream is open, before
    // anything joins the session, so that a failure frees only received
    // nodes: the WORLD's own surface and curve chains (which the new
    // partition takes over) first, then those of the parts.
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* deferred = LIS_create(LIS_pointer_type, LIS_temporary);
    for (node* p : parts) LIS_append_pointer(list, p);
    unsigned char sp_kind = 0, all_good = 1;
    bool pe_ok = MOD__rcv_prepare_pe_of_world(world, list, deferred, &sp_kind, &all_good);
    if (pe_ok) pe_ok = MOD__rcv_fill_charts_of_world(world, list, deferred, all_good != 0, v);
    LIS_free(deferred);
    LIS_free(list);
    const std::vector<int> received_tags = DS__rcv_received_tags();
    if (!pe_ok) {
        for (node* p : parts) MOD__rcv_free_pe_caches(p);
        plan.free_names();
        DS_receive_abandon();
        return MOD_rcv_fg_failure;
    }
    node* tag_list = DS_receive_end(*mode == 2);

    // Attribute definitions: known ones give way to the session's (a tag
    // list then names the session's, and the session's name node for the
    // received one), others join the session.
    for (const auto& [received, session] : plan.known) {
        if (tag_list != nullptr) {
            auto* values = reinterpret_cast<INT_VALUES_s*>(tag_list);
            const int n = DS_variable_length(values);
            const int received_tag = DS_tag_of_node(received);
            const int received_name = received->identifier != nullptr ? DS_tag_of_node(received->identifier) : 0;
            for (int i = 0; i < n; ++i) {
                if (values->values[i] == received_tag)
                    values->values[i] = DS_tag_of_node(session);
                else if (received_name != 0 && values->values[i] == received_name)
                    values->values[i] = DS_tag_of_node(session->identifier);
            }
        }
        // Its name goes with it, so a later failure must not free that name
        // again.
        ATTRIB_DEF_s* const freed = received;
        std::erase_if(plan.named, [freed](const auto& entry) { return entry.first == freed; });
        if (received->identifier != nullptr) DS_free(received->identifier);
        received->identifier = nullptr;
        DS_free(received);
    }
    // The partition is made before the new definitions join the session,
    // so that a failure frees them off no chain of the session.
    PARTITION_s* partition = MOD_make_partition(false);
    if (partition == nullptr) {
        plan.free_names();
        free_received(received_tags);
        if (tag_list != nullptr) DS_free(tag_list);
        return MOD_rcv_internal;
    }
    for (ATTRIB_DEF_s* d : plan.unknown) {
        d->next = DS_session_data()->attrib_def;
        DS_set_attrib_def_chain(d);
    }
    world->attrib_def = nullptr;
    for (node* p : parts) MOD_log_received_part(p);
    // The new partition's WORLD takes over the received one's chains, in
    // their order.
    std::vector<node*> moved = parts;
    for (LIST_s* n : chain_of(world->list, [](LIST_s* x) { return x->next; })) moved.push_back(as_node(n));
    for (TRANSFORM_s* n : chain_of(world->transform, [](TRANSFORM_s* x) { return x->next; })) moved.push_back(as_node(n));
    for (node* n : geometry_chain(world->surface)) moved.push_back(n);
    for (node* n : geometry_chain(world->curve)) moved.push_back(n);
    for (node* n : geometry_chain(as_node(world->point))) moved.push_back(n);
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        MOD_detach_from_partition(*it);
        MOD_attach_to_partition(*it, partition);
    }
    if (tag_list != nullptr && DS_variable_length(tag_list) > 0)
        reinterpret_cast<INT_VALUES_s*>(tag_list)->values[0] = DS_tag_of_node(partition->model_data);

    if (*mode == 2) {
        DS_log_if_old(as_node(partition));
        partition->rcv_key = MOD_make_key(key, key_length, DS_permanent);
        partition->rcv_tags = reinterpret_cast<INT_VALUES_s*>(tag_list);
        partition->rcv_format = format;
        partition->rcv_user_fields = receive_user_fields;
        partition->highest_id = world->highest_id;
    }
    const int current_id = world->current_id;
    DS_free(world);
    if (*mode == 2) {
        PMARK_s* first = DS_new_pmark(partition);
        if (first == nullptr) {
            *out = partition;
            *mode = 0;
            return MOD_rcv_file_access;
        }
        DS_log_if_old(as_node(first));
        first->id = current_id;
        *mode = 0;
        int nc = 0, nch = 0, nr = 0;
        int *c = nullptr, *ch = nullptr, *r = nullptr;
        MOD_roll_to_pmark(first, &nc, &c, &nch, &ch, &nr, &r);
        for (int* a : {c, ch, r})
            if (a != nullptr) DS_free(a);
        if (nc != 0 || nr != 0)
            ERR_report("MOD", file_label, "MOD_receive_partition", ERR_mild_internal, 0,
                       "Roll to 2nd pmark should not create/delete any user-visible nodes");
    }
    *out = partition;
    return 0;
}

int MOD_receive_deltas(PARTITION_s* partition)
{
    if (partition == nullptr || partition->rcv_key == nullptr || partition->rcv_format == 0 ||
        partition->rcv_format == -32764 || partition->rcv_tags == nullptr)
        return MOD_rcv_no_rollback_data;
    const std::string key = deltas_key_of(partition->rcv_key->string, DS_variable_length(partition->rcv_key));
    char* comment = DS_receive_start(key.c_str(), static_cast<int>(key.size()), DS_xmt_type_deltas, partition->rcv_format,
                                     partition->rcv_user_fields != 0);
    if (comment == nullptr) {
        const int status = MOD__rcv_status_of_state(DS_state());
        DS_receive_abandon();
        return status;
    }
    DS_free(comment);
    int v = 0, s = 0;
    DS_receive_schema(&v, &s);
    if (MOD__rcv_compatibility(v, s) > 2) {
        DS_receive_abandon();
        return MOD_rcv_wrong_version;
    }
    node* root = DS_receive_continue(nullptr, nullptr, as_node(partition->rcv_tags));
    if (root == nullptr) return status_without_root();
    const std::vector<int> received_tags = DS__rcv_received_tags();
    DS_receive_end(false);
    pointer_set<node*> received;
    int n_pmarks = 0;
    for (const int tag : received_tags)
        if (node* n = DS_node_of_tag(tag)) {
            received.insert(n);
            if (type_of(n) == PMARK_nt) ++n_pmarks;
        }

    // The received tree: its current mark stands where the partition's
    // current mark C stands.
    PMARK_s* c = partition->current_pmark;
    PMARK_s* r = nullptr;
    std::vector<PMARK_s*> marks;
    bool sound = type_of(root) == PARTITION_nt && c != nullptr;
    if (sound) {
        auto* rp = reinterpret_cast<PARTITION_s*>(root);
        r = rp->current_pmark;
        PMARK_s* top = r;
        for (int steps = 0; top != nullptr && top->preceding != nullptr && steps <= n_pmarks; ++steps) top = top->preceding;
        sound = r != nullptr && received.count(as_node(r)) != 0 && top != nullptr && top->preceding == nullptr &&
                received.count(as_node(top)) != 0 && pmark_tree_sound(top, received, &marks) &&
                std::find(marks.begin(), marks.end(), r) != marks.end();  // R's own parent lists it
    }
    if (!sound) {
        free_received(received_tags);
        return MOD_rcv_corrupt;
    }

    // The splice: C takes R's place, R's children become C's, and the
    // partition's old root (and every mark of its old tree but C) goes.
    std::vector<PMARK_s*> old_marks;
    {
        PMARK_s** array = nullptr;
        const int n = DS_pmarks_of_partition(&array, partition);
        old_marks.assign(array, array + n);
        if (array != nullptr) DS_free(array);
    }
    DS_log_if_old(as_node(c));
    if (c->delta_key != 0) GMF_delta_delete(c->delta_key, true);
    for (PMARK_s* m : marks) {
        if (m == r) continue;
        DS__set_partition_of_header(DS__header_of(m), partition);
        if (m->preceding == r) m->preceding = c;
        if (m->next_sibling == r) m->next_sibling = c;
        if (m->prev_sibling == r) m->prev_sibling = c;
        if (m->first_following == r) m->first_following = c;
    }
    c->preceding = r->preceding;
    c->next_sibling = r->next_sibling;
    c->prev_sibling = r->prev_sibling;
    c->first_following = r->first_following;
    c->n_new_nodes = r->n_new_nodes;
    c->n_del_nodes = r->n_del_nodes;
    c->n_copy_mod_nodes = r->n_copy_mod_nodes;
    c->delta_key = r->delta_key;
    c->delta_is_forward = r->delta_is_forward;
    for (PMARK_s* m : old_marks) {
        if (m == c) continue;
        if (m->delta_key != 0) GMF_delta_delete(m->delta_key, true);
        DS_free(m);
    }
    r->delta_key = 0;
    // Everything else the stream brought goes: R, the received PARTITION,
    // and any mark the tree does not reach (with the delta it was given).
    pointer_set<node*> kept;
    for (PMARK_s* m : marks)
        if (m != r) kept.insert(as_node(m));
    std::vector<int> dropped;
    for (const int tag : received_tags)
        if (node* n = DS_node_of_tag(tag); n != nullptr && kept.count(n) == 0) dropped.push_back(tag);
    free_received(dropped);
    DS_log_if_old(as_node(partition));
    DS_free(partition->rcv_key);
    DS_free(partition->rcv_tags);
    partition->rcv_key = nullptr;
    partition->rcv_tags = nullptr;
    return 0;
}
