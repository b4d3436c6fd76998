// GMF: the application's delta and mark callbacks and the wrappers through
// which the kernel calls them (gmf_delta.cpp, gmf_mark.cpp).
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

// The module's sub-start: action 1 empties the six delta callback slots and
// answers 1; any other action changes nothing and answers 3.
int GMF_init_callbacks(int action);

// Copies the six registered callbacks out.
void GMF_ask_delta_callbacks(GMF_delta_open_for_write_f* open_for_write,
                             GMF_delta_open_for_read_f* open_for_read, GMF_delta_close_f* close,
                             GMF_delta_write_f* write, GMF_delta_read_f* read,
                             GMF_delta_delete_f* remove);

// GMF marks: the application's six mark callbacks and the wrappers through
// which the node store's mark system stores its mark records. A callback
// answers 0 for success or an error code. Unless quiet (or while partition
// rollback runs), a failing wrapper reports "Error from <what>:
// $GM_ERROR_code_t" with class 8 and code 169 (open), 170 (close), 162
// (write, delete) or 163 (read, check).

using GMF_mark_open_f = int (*)(int mark, int for_write);
using GMF_mark_close_f = int (*)(int mark);
using GMF_mark_write_f = int (*)(int mark, int n_bytes, const char* bytes);
using GMF_mark_read_f = int (*)(int mark, int n_bytes, char* buffer);
using GMF_mark_check_f = int (*)(int mark, char* exists);
using GMF_mark_delete_f = int (*)(int mark);

// Each true on success.
bool GMF_mark_open(int mark, bool for_write, bool quiet);
bool GMF_mark_close(int mark, bool quiet);
bool GMF_mark_write(int mark, int n_bytes, const char* bytes, bool quiet);
// A null buffer skips the bytes.
bool GMF_mark_read(int mark, int n_bytes, char* buffer, bool quiet);
// Whether the record of the mark exists.
bool GMF_mark_check(int mark, bool quiet);
bool GMF_mark_delete(int mark, bool quiet);

// Registers the six callbacks (null slots fail as a failing callback would)
// and forgets the open mark.
void GMF_register_mark_callbacks(GMF_mark_open_f open, GMF_mark_close_f close, GMF_mark_write_f write,
                                 GMF_mark_read_f read, GMF_mark_check_f check, GMF_mark_delete_f del);
// The six registered callbacks (null where none is registered).
void GMF_ask_mark_callbacks(GMF_mark_open_f* open, GMF_mark_close_f* close, GMF_mark_write_f* write,
                            GMF_mark_read_f* read, GMF_mark_check_f* check, GMF_mark_delete_f* del);
// Action 1 clears the callbacks and the open mark (answers 1); others 3.
int GMF_mark_init(int action);
