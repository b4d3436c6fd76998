// GMF: the application's delta callbacks and the wrappers through which the
// kernel calls them (gmf_delta.cpp).
//
// The kernel never stores a rollback delta itself: it hands the delta's
// bytes to six callbacks that an application registers and refers to each
// delta by the key the application returns when the delta is opened for
// writing. A wrapper whose callback fails reports "Error from <what>:
// $GM_ERROR_code_t" with the callback's code, class 8 (unwinds) or, with the
// quiet flag, class 5 (returns). The codes are 169 for both opens, 170 for
// close, 162 for write and delete, 163 for read. A wrapper that takes a key
// warns "Null delta key received" (class 5) for key 0 and still calls its
// callback. A wrapper whose callback is not registered fails as its
// callback would, with the code `GMF_delta_not_registered`.
#pragma once

struct node;

using GMF_delta_open_for_write_f = int (*)(int pmark_tag, int* key);
using GMF_delta_open_for_read_f = int (*)(int key);
using GMF_delta_close_f = int (*)(int key);
using GMF_delta_write_f = int (*)(int key, int n_bytes, const char* bytes);
using GMF_delta_read_f = int (*)(int key, int n_bytes, char* buffer);
using GMF_delta_delete_f = int (*)(int key);

// The code reported when a wrapper's callback slot is empty.
inline constexpr int GMF_delta_not_registered = -1;

// Opens a new delta for the partition mark (its tag, 0 for a mark of the
// first partition) and returns its key; warns "Null delta key returned"
// (class 5) when the key is 0.
int GMF_delta_open_for_write(node* pmark, bool quiet);

// As `GMF_delta_open_for_write` with the mark's tag given.
int GMF__delta_open_for_write_tag(int pmark_tag, bool quiet);

void GMF_delta_open_for_read(int key, bool quiet);
void GMF_delta_close(int key, bool quiet);
void GMF_delta_write(int key, int n_bytes, const char* bytes, bool quiet);
void GMF_delta_read(int key, int n_bytes, char* buffer, bool quiet);
void GMF_delta_delete(int key, bool quiet);

// Stores the six callbacks (any may be null), replacing earlier ones.
void GMF_register_delta_callbacks(GMF_delta_open_for_write_f open_for_write,
                                  GMF_delta_open_for_read_f open_for_read,
                                  GMF_delta_close_f close, GMF_delta_write_f write,
                                  GMF_delta_read_f read, GMF_delta_delete_f remove);

// Copies the six registered callbacks out.
void GMF_ask_delta_callbacks(GMF_delta_open_for_write_f* open_for_write,
                             GMF_delta_open_for_read_f* open_for_read, GMF_delta_close_f* close,
                             GMF_delta_write_f* write, GMF_delta_read_f* read,
                             GMF_delta_delete_f* remove);
