// GMU_ERROR: the interface's error codes by name.
//
// `GMU_error_code_name` turns a code into its token: a code of
// GM_ERROR_OWN_TOKEN_TABLE has a word of its own, any other code borrows the
// older interface's name of its number (kiu.h), and a number that neither
// names is unknown.
//
// Invariants, held at compile time:
// - the own-token table lists 135 codes, each once, in ascending order;
// - no code of the older-name table also has a word of its own, so the
//   constant `GM_ERROR_`word of every named code has the token "GM_ERROR_"word.
#include "kernel/interface/gmu.h"

#include "kernel/interface/kiu.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string_view>

struct GMU__own_token {
  GM_ERROR_code_t code;
  const char* token;
};

static constexpr GMU__own_token GMU__own_tokens[] = {
#define GMU__OWN_TOKEN_ROW(code, word) {code, "GM_ERROR_" #word},
    GM_ERROR_OWN_TOKEN_TABLE(GMU__OWN_TOKEN_ROW)
#undef GMU__OWN_TOKEN_ROW
};

static_assert(std::size(GMU__own_tokens) == 135, "135 interface codes have a token of their own");

// True when the own-token codes strictly ascend, which also rules out a code
// listed twice.
static consteval bool GMU__own_tokens_ascend()
{
  for (std::size_t i = 1; i < std::size(GMU__own_tokens); ++i) {
    if (GMU__own_tokens[i].code <= GMU__own_tokens[i - 1].code) return false;
  }
  return true;
}
static_assert(GMU__own_tokens_ascend(), "codes with a token of their own must be listed once each, in ascending order");

// The own token of `code`, or null when it has none.
static constexpr const char* GMU__own_token_of(GM_ERROR_code_t code)
{
  const auto* found = std::ranges::lower_bound(GMU__own_tokens, code, {}, &GMU__own_token::code);
  return found != std::end(GMU__own_tokens) && found->code == code ? found->token : nullptr;
}

#define GMU__NOT_OWN_TOKEN(code, word) \
  static_assert(GMU__own_token_of(code) == nullptr, \
                "GM_ERROR_" #word " has a token of its own; list it only with those codes");
GM_ERROR_OLDER_NAME_TABLE(GMU__NOT_OWN_TOKEN)
#undef GMU__NOT_OWN_TOKEN

const char* GMU_error_code_name(GM_ERROR_code_t code)
{
  // One buffer per thread: a name asked for on one thread never changes the
  // text another thread is still reading.
  thread_local char buffer[GMU_error_code_name_size];

  // -32764 (the null integer) asks for the older interface's last recorded
  // failure code.
  if (code == -32764) code = KIU_error_state.ifail;

  if (const char* own = GMU__own_token_of(code)) {
    std::snprintf(buffer, sizeof buffer, "%s", own);
    return buffer;
  }
  constexpr std::string_view older_prefix = "KI_";
  const char* older = KIU_ifail_name(code);
  if (older != nullptr && std::string_view(older).starts_with(older_prefix)) {
    std::snprintf(buffer, sizeof buffer, "GM_ERROR_%s", older + older_prefix.size());
  } else {
    std::snprintf(buffer, sizeof buffer, "Unknown error code (%d)", code);
  }
  return buffer;
}
