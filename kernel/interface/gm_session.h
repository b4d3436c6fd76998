// GM session and part transfer: the interface functions that start and stop
// a kernel session and move parts between transmit files and the session.
//
// `GM_session_start` and `GM_session_stop` wrap `STAMOD` and `STOMOD` and run
// outside the interface call frame; the `GM_PART_` functions run inside it
// and need a started session. All return 0 or a `GM_ERROR_code_t`; none
// unwinds into its caller.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/interface/gm.h"
#include "kernel/interface/gm_error.h"

// Transmit-format tokens and the transfer formats they select.
using GM_transmit_format_t = int;
inline constexpr GM_transmit_format_t GM_transmit_format_text = 18220;          // format 1
inline constexpr GM_transmit_format_t GM_transmit_format_binary = 18221;        // format 2
inline constexpr GM_transmit_format_t GM_transmit_format_neutral = 18222;       // format 3
inline constexpr GM_transmit_format_t GM_transmit_format_application = 18223;   // format 5

inline constexpr int GM_CLASS_part = 5012;

// The session options; version 1. A null or empty journal name starts no
// journal; the user field is 0 to 16 words per node.
struct GM_session_start_options {
    int o_t_version = 1;
    const char* journal_file = nullptr;
    int user_field_size = 0;
    int unused = 0;
};

struct GM_PART_receive_options {
    int o_t_version = 1;
    GM_transmit_format_t transmit_format = GM_transmit_format_text;
    GM_LOGICAL_t receive_user_field = 0;
};

// Version 1 or 2; `further` (version 2 only) must be 0.
struct GM_PART_transmit_options {
    int o_t_version = 1;
    GM_transmit_format_t transmit_format = GM_transmit_format_text;
    GM_LOGICAL_t transmit_user_field = 0;
    void* transmitter_data = nullptr;  // handed to the part transmitter as it is
    GM_LOGICAL_t further = 0;
};

// The modeller version that wrote a file: major, minor, patch, and six ints
// that stay 0.
struct GM_PART_version {
    int major_version = 0;
    int minor_version = 0;
    int patch_level = 0;
    int reserved[6] = {};
};

// Starts a session (`STAMOD`). 5022 for a version other than 1; otherwise
// 0 or the failure code of the start, raised with severity serious.
GM_ERROR_code_t GM_session_start(const GM_session_start_options* options);

// Stops the session (`STOMOD`): 0, or its failure code (931 when no session
// runs) raised with severity serious.
GM_ERROR_code_t GM_session_stop();

// Receives the parts of the file named by `key`: on success `n_parts` and
// `parts`, an interface-owned array of one tag per part (freed with
// `GM_MEMORY_free`); on failure neither is written.
GM_ERROR_code_t GM_PART_receive(const char* key, GM_PART_receive_options options, int* n_parts,
                                int** parts);

// The modeller version that wrote the file named by `key`.
GM_ERROR_code_t GM_PART_receive_version(const char* key, GM_transmit_format_t format,
                                        GM_PART_version* version);

// Writes the parts to the file named by `key`.
GM_ERROR_code_t GM_PART_transmit(int n_parts, const int* parts, const char* key,
                                 const GM_PART_transmit_options* options);

// The transfer format of a token: 1, 2, 3 or 5; 0 for another token.
int GM_transfer_format_of_token(GM_transmit_format_t token);

// The interface code a receive status raises, with its severity; 0 for
// status 0.
GM_ERROR_code_t GM_receive_status_code(int status, GM_ERROR_severity_t* severity);
// The same for a transmit status.
GM_ERROR_code_t GM_transmit_status_code(int status, GM_ERROR_severity_t* severity);

// The part receiver and transmitter `GM_PART_receive` and `GM_PART_transmit`
// call: `MOD_receive_part` and `MOD_transmit_parts` unless replaced. Each
// setter answers the previous one; null puts the module's own back. For
// tests.
using GM_part_receiver = int (*)(int* n_parts, node*** parts, const char* key, int format,
                                 bool user_field);
using GM_part_transmitter = int (*)(int n_parts, node* const* parts, const char* key, int format,
                                    int zero, bool user_field, void* data, int zero_too);
GM_part_receiver GM__set_part_receiver(GM_part_receiver receiver);
GM_part_transmitter GM__set_part_transmitter(GM_part_transmitter transmitter);

// ---------------------------------------------------------------------------
// Part enquiries and construction geometry (gm_part_enquiry.cpp). Each
// loads a stored part first. Arrays returned are interface-owned memory
// (freed with `GM_MEMORY_free`); a count of 0 gives a null array, and a
// null array argument asks for the count only. All heavy.
// ---------------------------------------------------------------------------

// The filter's test routine: called with the condition count, the values
// of the conditions and the caller's context; 1 passes the attribute.
using GM_PART_filter_fn_t = int (*)(int n, const int* values, void* context);

// Construction points, then curves, then surfaces, each chain in order.
GM_ERROR_code_t GM_PART_ask_geoms(int part, int* n_geoms, int** geoms);
GM_ERROR_code_t GM_PART_ask_construction_points(int part, int* n_points, int** points);
GM_ERROR_code_t GM_PART_ask_construction_curves(int part, int* n_curves, int** curves);
GM_ERROR_code_t GM_PART_ask_construction_surfs(int part, int* n_surfs, int** surfs);
// The groups of the part's chain of attributes and groups, in chain order.
GM_ERROR_code_t GM_PART_ask_groups(int part, int* n_groups, int** groups);
// The instances that place the part.
GM_ERROR_code_t GM_PART_ask_ref_instances(int part, int* n_instances, int** instances);
// The definition of each of the part's attribute chains (0 for none).
GM_ERROR_code_t GM_PART_ask_all_attdefs(int part, int* n_attdefs, int** attdefs);
// The attributes of the chains of `attdef` (every chain when 0).
GM_ERROR_code_t GM_PART_ask_all_attribs(int part, int attdef, int* n_attribs, int** attribs);
// The attributes of `attdef` (all when 0) that pass n conditions: element
// `indices[i]` of integer field `fields[i]` equals `values[i]` (with values
// given; without, the elements are collected for `test`), and `test`, when
// given, answers 1. A missing field, one not of integers or no element at
// the index fails the condition. 9999 for a negative n or a null field or
// index array with n above 0, whatever the checking switch.
GM_ERROR_code_t GM_PART_ask_attribs_filter(int part, int attdef, int n, const int* fields, const int* indices,
                                           const int* values, GM_PART_filter_fn_t test, void* context,
                                           int* n_attribs, int** attribs);
// The owners of the attributes that pass, one per attribute.
GM_ERROR_code_t GM_PART_ask_attrib_owners(int part, int attdef, int n, const int* fields, const int* indices,
                                          const int* values, GM_PART_filter_fn_t test, void* context,
                                          int* n_owners, int** owners);
// The part's entity of `class_token` whose identifier is `identifier`, or
// 0. 5041 for a class without a search; 5042 for a class the kind of part
// cannot hold (a face of an assembly, an instance of a body).
GM_ERROR_code_t GM_PART_find_entity_by_ident(int part, int class_token, int identifier, int* entity);
// Attaches curves, surfaces and points to the part as construction
// geometry. 1086 for geometry of another partition, 10 for a node of
// another kind; the attach's refusals give 916 (used outside the part),
// 917 (a dependency held elsewhere), 28 (belongs elsewhere), other 900;
// all serious.
GM_ERROR_code_t GM_PART_add_geoms(int part, int n_geoms, const int* geoms);
// Detaches construction geometry of the part; how many were detached. 10
// for a node of another kind, 20 for geometry the part does not own; both
// serious and raised before anything is detached.
GM_ERROR_code_t GM_PART_remove_geoms(int part, int n_geoms, const int* geoms, int* n_removed);
// Gives each entity of the part whose identifier repeats the part's next
// identifier: the entities, their previous and their new identifiers. 900
// (serious), renumbering nothing, when the identifiers would pass the
// largest int.
GM_ERROR_code_t GM_PART_rectify_identifiers(int part, int* n_entities, int** entities, int** old_ids,
                                            int** new_ids);
