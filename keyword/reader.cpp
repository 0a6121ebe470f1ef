#include "keyword/reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "fstring.h"
#include "base/messages.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "platform/units.h"

namespace vtd::keyword {

namespace {

/// Nesting the stack can hold; the dictionary's deepest path is far shorter.
constexpr int32_t STACK_DEPTH = 40;

/// Widths of the token fields: a longer number token would lose digits or its exponent,
/// so it is refused rather than cut.
constexpr std::size_t INT_TOKEN = 20;
constexpr std::size_t REAL_TOKEN = 25;
constexpr std::size_t REPEAT_TOKEN = 20;

/// Errors of the value list readers.
namespace list_error {
constexpr int32_t OK = 0;
constexpr int32_t TOO_FEW = 1;
constexpr int32_t END_OF_FILE = 2;
constexpr int32_t UNREADABLE = 3;
constexpr int32_t TOO_MANY = 4;
constexpr int32_t STORE_FULL = 5;
}  // namespace list_error

/// Results of the number token readers.
namespace token_result {
constexpr int32_t VALUE = 0;
constexpr int32_t NONE = 1;
constexpr int32_t CLOSE = 2;
constexpr int32_t UNREADABLE = 3;
constexpr int32_t REPEAT = 4;
}  // namespace token_result

/// Results of the entity name reader.
namespace name_result {
constexpr int32_t NAME = 0;
constexpr int32_t END = 1;  // end of file or read error
constexpr int32_t OTHER = 2;
constexpr int32_t CLOSE = 3;
}  // namespace name_result

constexpr std::string_view END_OF_FILE_TEXT = "<END OF FILE>";
constexpr std::string_view READ_ERROR_TEXT = "<READ ERROR>";

using Text = std::array<char, RECORD_LENGTH>;

constexpr bool is_separator(char c) noexcept { return c == ' ' || c == ','; }

std::string_view view(const Text& t) noexcept { return {t.data(), t.size()}; }
std::string_view view(std::span<const char> s) noexcept { return {s.data(), s.size()}; }

bool all_blank(std::string_view s) noexcept { return s.find_first_not_of(' ') == std::string_view::npos; }

/// Whether a cut between characters a and b splits one token in two.
constexpr bool splits_token(char a, char b) noexcept {
  return !is_separator(a) && a != '(' && !is_separator(b) && b != ')';
}

/// One EKM_READ call: the buffers, the stack and the tokeniser share this state.
class Reader {
 public:
  Reader(int32_t unit, std::span<char> line, intptr_t host_log) noexcept
      : unit_(unit), line_(line), log_(host_log) {}

  void run(std::string_view first_line, int32_t& position, int32_t& status) noexcept;

 private:
  // --- the walk through the schema; each step returns false when the read is over --
  bool step() noexcept;
  /// Back to the enclosing entity, or the end of the read at the outermost level.
  bool leave() noexcept;
  /// An attribute's value list, filed unless filing is off.
  bool read_values(Kind kind) noexcept;
  /// The next item of an entity, or its closing ")".
  bool read_item(Kind kind) noexcept;
  /// Records an occurrence of a child entity, filed or not.
  bool count_occurrence(int32_t child, int32_t enclosing) noexcept;
  /// Ends the read with `status`, reporting it when the mode asks (always for status 6).
  bool fail(int32_t status, int32_t detail) noexcept {
    status_ = status;
    if (report_ || status == read_status::OUT_OF_STORAGE) report_error(status, detail, position_);
    return false;
  }

  // --- text windows ---------------------------------------------------------------
  /// Copies src into dst, blank-padded and cut to dst's length. When text is lost past
  /// the window, remembers whether the cut went through a token: that token, the last
  /// one left, is then refused if it is read as a number.
  void put(std::span<char> dst, std::string_view src) noexcept {
    const std::size_t L = dst.size();
    copy_blank_padded(src.substr(0, std::min(L, src.size())), dst.data(), L);
    if (src.size() > L && src.find_first_not_of(' ', L) != std::string_view::npos)
      tail_cut_ = L > 0 && splits_token(src[L - 1], src[L]);
  }
  void put(Text& dst, std::string_view src) noexcept { put(std::span<char>(dst), src); }

  /// Reads the next record that is not a comment into `into`. 0, or the I/O status
  /// (end of file negative) with the buffer holding "<END OF FILE>" or "<READ ERROR>".
  int32_t next_record(Text& into) noexcept {
    for (;;) {
      int32_t ios = 0;
      try {
        ios = platform::units().read_line(unit_, record_);
      } catch (...) {
        ios = 1;  // a record that cannot be held counts as a read error
      }
      tail_cut_ = false;
      if (ios != 0) {
        end_of_file_ = ios < 0;
        copy_blank_padded(end_of_file_ ? END_OF_FILE_TEXT : READ_ERROR_TEXT, into.data(), into.size());
        return ios;
      }
      if (!record_.empty() && record_[0] == '$') continue;
      put(into, record_);
      return 0;
    }
  }

  /// The next token of b (blanks and commas separate tokens; "(" ends and belongs to a
  /// token; ")" ends a token and starts the next one, and is a token of its own only
  /// when a separator, ")" or the end follows it). The rest after the token goes into the
  /// line variable. False when b holds no token.
  bool next_token(std::string_view b, std::string& tok) noexcept {
    const std::size_t p = b.find_first_not_of(" ,");
    if (p == std::string_view::npos) return false;
    std::size_t end = b.size();
    std::size_t rest = b.size();
    if (b[p] == ')' && (p + 1 == b.size() || is_separator(b[p + 1]) || b[p + 1] == ')')) {
      end = rest = p + 1;
    } else {
      for (std::size_t q = p + (b[p] == ')' ? 1 : 0); q < b.size(); ++q) {
        const char c = b[q];
        if (is_separator(c)) {
          end = q;
          rest = q + 1;
          break;
        }
        if (c == '(') {
          end = rest = q + 1;
          break;
        }
        if (c == ')') {
          end = rest = q;
          break;
        }
      }
    }
    tok.assign(b.substr(p, end - p));
    put(line_, b.substr(rest));
    return true;
  }

  /// Whether the token just taken lost characters: longer than its field, or the last
  /// token of a window that cut through it.
  bool token_was_cut(const std::string& tok, std::size_t field) const noexcept {
    return tok.size() > field || (tail_cut_ && all_blank(view(line_)));
  }

  /// EKM_READ_INT_TOKEN / EKM_READ_REAL_TOKEN on b.
  int32_t number_token(std::string_view b, std::size_t field, double& value) noexcept {
    if (!next_token(b, tok_)) return token_result::NONE;
    if (tok_[0] == ')') return token_result::CLOSE;
    if (token_was_cut(tok_, field)) return token_result::UNREADABLE;
    const bool repeat = tok_[0] == '*';
    if (!parse(std::string_view(tok_).substr(repeat ? 1 : 0), value)) return token_result::UNREADABLE;
    return repeat ? token_result::REPEAT : token_result::VALUE;
  }

  /// EKM_PARSE_NUMBER with the report of a text that was meant as a string.
  bool parse(std::string_view text, double& value) noexcept {
    if (EKM_PARSE_NUMBER(text, value) == 0) return true;
    if (text.find("@{") != std::string_view::npos) sink("Error in reading string", interface::CLASS_MESSAGE);
    return false;
  }

  /// A repeat count "*k" after n values: k copies in all of the last value.
  /// Refused (unreadable) without a value before it or with k below 1.
  static bool repeat_count(double k, int32_t n, int64_t& count) noexcept {
    if (n < 1 || !(k >= 1.0) || k >= 2147483648.0) return false;
    count = static_cast<int64_t>(k);
    return true;
  }

  // --- value lists ----------------------------------------------------------------
  int32_t close_list(int32_t expected, int32_t n) const noexcept {
    if (expected == -1 || expected == n) return list_error::OK;
    return n < expected ? list_error::TOO_FEW : list_error::TOO_MANY;
  }

  /// EKM_READ_INT_LIST and EKM_READ_REAL_LIST: values go to elements first_free,
  /// first_free + 1, ... of the store of `kind`; at most `capacity` of them.
  int32_t numeric_list(Kind kind, int32_t first_free, int32_t capacity, int32_t expected, int32_t& n) noexcept {
    ValueStores& s = stores();
    auto store = [&](int32_t i, double v) noexcept {  // i counted from 1 within the list
      if (kind == Kind::INTEGER)
        s.EKM_INT_STORE(first_free + i - 1) = static_cast<int32_t>(v);
      else
        s.EKM_REAL_STORE(first_free + i - 1) = v;
    };
    auto stored = [&](int32_t i) noexcept -> double {
      return kind == Kind::INTEGER ? s.EKM_INT_STORE(first_free + i - 1) : s.EKM_REAL_STORE(first_free + i - 1);
    };
    const std::size_t field = kind == Kind::INTEGER ? INT_TOKEN : REAL_TOKEN;
    n = 0;
    buf_ = work_;
    for (;;) {
      double v = 0.0;
      const int32_t r = number_token(view(buf_), field, v);
      if (r == token_result::NONE) {
        if (next_record(buf_) != 0) return list_error::END_OF_FILE;
        continue;
      }
      if (r == token_result::CLOSE) return close_list(expected, n);
      if (r == token_result::UNREADABLE) return list_error::UNREADABLE;
      if (r == token_result::VALUE) {
        if (n == expected) {
          put(line_, view(buf_));
          return list_error::TOO_MANY;
        }
        if (kind == Kind::INTEGER) {
          // Truncated toward zero; a value outside 32 bits has no INTEGER meaning.
          v = std::trunc(v);
          if (!(v >= -2147483648.0 && v <= 2147483647.0)) return list_error::UNREADABLE;
        }
        if (n >= capacity) return list_error::STORE_FULL;
        store(++n, v);
      } else {
        int64_t k = 0;
        if (!repeat_count(v, n, k)) return list_error::UNREADABLE;
        const int64_t total = n + k - 1;
        if (expected > 0 && total > expected) {
          put(line_, view(buf_));
          return list_error::TOO_MANY;
        }
        if (total > capacity) return list_error::STORE_FULL;
        const double last = stored(n);
        while (n < total) store(++n, last);
      }
      put(buf_, view(line_));
    }
  }

  /// EKM_READ_STRING_LIST.
  int32_t string_list(int32_t first_free, int32_t capacity, int32_t expected, int32_t& n) noexcept {
    ValueStores& s = stores();
    n = 0;
    buf_ = work_;
    for (;;) {
      const std::string_view b = view(buf_);
      const std::size_t i = b.find_first_not_of(" ,");
      if (i == std::string_view::npos) {
        if (next_record(buf_) != 0) return list_error::END_OF_FILE;
        continue;
      }
      const char c = b[i];
      if (c == ')') {
        put(line_, b.substr(i + 1));
        return close_list(expected, n);
      }
      if (c == '"') {
        const std::size_t j = i + 1 < b.size() ? b.find('"', i + 1) : std::string_view::npos;
        if (j == std::string_view::npos) return list_error::UNREADABLE;
        std::string_view value = b.substr(i + 1, j - i - 1);
        if (value.empty()) value = " ";
        put(line_, b.substr(j + 1));
        if (n == expected) {
          put(line_, b);
          return list_error::TOO_MANY;
        }
        if (n >= capacity) return list_error::STORE_FULL;
        s.EKM_STR_STORE(first_free + n).assign(value);
        ++n;
      } else if (c == '*') {
        next_token(b.substr(i), tok_);
        double v = 0.0;
        int64_t k = 0;
        if (token_was_cut(tok_, REPEAT_TOKEN) || !parse(std::string_view(tok_).substr(1), v) ||
            !repeat_count(v, n, k))
          return list_error::UNREADABLE;
        const int64_t total = n + k - 1;
        if (expected > 0 && total > expected) {
          put(line_, b);
          return list_error::TOO_MANY;
        }
        if (total > capacity) return list_error::STORE_FULL;
        const StringValue last = s.EKM_STR_STORE(first_free + n - 1);
        while (n < total) s.EKM_STR_STORE(first_free + n++) = last;
      } else {
        return list_error::UNREADABLE;  // neither a quoted string, a repeat nor ")"
      }
      put(buf_, view(line_));
    }
  }

  // --- entity names ---------------------------------------------------------------
  /// EKM_READ_ENTITY_NAME: the name before "(" of the next token; `name` is left alone
  /// unless the result is NAME.
  int32_t entity_name(std::string& name) noexcept {
    buf_ = work_;
    while (!next_token(view(buf_), tok_))
      if (next_record(buf_) != 0) return name_result::END;
    // A ")" that starts a token closes the entity; anything glued to it is lost.
    if (tok_[0] == ')') return name_result::CLOSE;
    const std::size_t k = tok_.find('(');
    if (k == std::string::npos) return name_result::OTHER;
    name.assign(tok_, 0, k);
    return name_result::NAME;
  }

  /// The first child of the entity at `position` whose name equals `name` (exactly,
  /// trailing blanks ignored); 0 when none does.
  static int32_t find_child(int32_t position, std::string_view name) noexcept {
    const Dictionary& d = dictionary();
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const int32_t n = d.EKM_SCHEMA(position + node::COUNT);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t child = d.EKM_SCHEMA(position + node::FIRST_CHILD + i);
      if (d.EKM_NAME(child).trimmed() == name) return child;
    }
    return 0;
  }

  /// Whether the slot pair at word s lies inside the slot range of attribute `entry`.
  static bool pair_in_range(int32_t entry, int32_t s) noexcept {
    if (entry < 1 || entry > ENTRY_COUNT) return false;
    const int32_t first = slot_of(entry);
    const int32_t last = first + 2 * row_of(entry).occurrences - 1;
    return s >= first && s + 1 <= last && (s - first) % 2 == 0;
  }

  // --- reports --------------------------------------------------------------------
  void sink(std::string_view text, int32_t msg_class) const noexcept {
    interface::MSGLOG_SINK(text, msg_class, log_, text.size());
  }

  void trace_entity(int32_t position) const noexcept {
    const int32_t e = entry_at(position);
    if (e == 0) {
      sink("*** DATA MODEL FAILURE!", interface::CLASS_MESSAGE);
      return;
    }
    sink("*** INSIDE DATA ENTITY " + std::string(dictionary().EKM_NAME(e).trimmed()), interface::CLASS_NOTE);
  }

  /// EKM_READ_ERROR. detail is the list error (statuses 1-3) or the name result (4).
  void report_error(int32_t status, int32_t detail, int32_t position) const noexcept {
    try {
      const std::string name(trim_right(name_));
      constexpr int32_t NOTE = interface::CLASS_NOTE;
      constexpr int32_t MSG = interface::CLASS_MESSAGE;
      switch (status) {
        case read_status::INTEGER_LIST:
        case read_status::REAL_LIST:
        case read_status::STRING_LIST: {
          static constexpr std::string_view WHAT[] = {"READING INTEGER VALUE", "READING REAL VALUE",
                                                      "READING STRING VALUE"};
          static constexpr std::string_view REASON[] = {"", "    TOO FEW VALUES READ IN", "    END OF FILE REACHED",
                                                        "    COULD NOT READ VALUE", "    TOO MANY VALUES READ IN"};
          sink("*** ERROR READING DATA ENTITY " + std::string(WHAT[status - 1]), NOTE);
          sink("    " + name, NOTE);
          if (detail >= 1 && detail <= 4) sink(REASON[detail], MSG);
          break;
        }
        case read_status::ENTITY_NAME:
          sink("*** ERROR READING DATA ENTITY READING ENTITY NAME", NOTE);
          sink("    " + name, NOTE);
          if (detail == name_result::END)
            sink(end_of_file_ ? "    END OF FILE REACHED" : "    COULD NOT READ RECORD", MSG);
          else if (detail == name_result::OTHER)
            sink("    EXPECTED A NAME FOLLOWED BY ( OR A )", MSG);
          else
            sink("*** DATA MODEL FAILURE!", MSG);
          break;
        case read_status::NOT_A_CHILD:
          sink("*** ERROR READING DATA MODEL ***", MSG);
          sink("    NAME WAS NOT PART OF ENTITY : " + name, MSG);
          trace_entity(position);
          break;
        default:
          sink("*** OUT OF EKM STORAGE SPACE IN " + name, NOTE);
          break;
      }
      for (int32_t i = depth_; i >= 1; --i) trace_entity(stack_pos_[static_cast<std::size_t>(i)]);
    } catch (...) {
      // A report that cannot be composed is dropped; the status still tells the caller.
    }
  }

  int32_t unit_;
  std::span<char> line_;
  intptr_t log_;
  bool report_ = true;
  bool skip_ = false;        ///< filing is off for the current entity occurrence
  int32_t position_ = 0;     ///< schema node being read
  int32_t status_ = 0;
  bool tail_cut_ = false;    ///< the current text ends in a token cut by a window
  bool end_of_file_ = true;  ///< the last failed record read met the end of the file
  Text work_{};
  Text buf_{};
  std::string record_;
  std::string tok_;
  std::string name_;  ///< the last entity or attribute name read, without "#"
  std::array<int32_t, STACK_DEPTH + 1> stack_pos_{};
  std::array<bool, STACK_DEPTH + 1> stack_skip_{};
  int32_t depth_ = 0;
};

void Reader::run(std::string_view first_line, int32_t& position, int32_t& status) noexcept {
  report_ = status >= 0;
  skip_ = status == read_mode::VALIDATE || status == -read_mode::VALIDATE;
  status_ = read_status::OK;
  position_ = position;
  put(work_, first_line);
  depth_ = 0;
  if (entry_at(position_) == 0) {  // not the start of a node
    fail(read_status::ENTITY_NAME, -1);
  } else {
    while (step()) {
    }
  }
  position = position_;
  status = status_;
}

bool Reader::step() noexcept {
  const Kind kind = static_cast<Kind>(dictionary().EKM_SCHEMA(position_ + node::KIND));
  if (kind == Kind::END) return leave();  // after an attribute's values
  if (is_attribute(kind)) return read_values(kind);
  return read_item(kind);
}

bool Reader::leave() noexcept {
  if (depth_ == 0) {
    status_ = read_status::OK;
    return false;
  }
  position_ = stack_pos_[static_cast<std::size_t>(depth_)];
  skip_ = stack_skip_[static_cast<std::size_t>(depth_)];
  --depth_;
  return true;
}

bool Reader::read_values(Kind kind) noexcept {
  Dictionary& d = dictionary();
  ValueStores& s = stores();
  int32_t& next_free = kind == Kind::INTEGER ? s.EKM_NEXT_INT : kind == Kind::REAL ? s.EKM_NEXT_REAL : s.EKM_NEXT_STR;
  const int32_t size = kind == Kind::INTEGER ? INT_STORE_SIZE : kind == Kind::REAL ? REAL_STORE_SIZE : STR_STORE_SIZE;
  const int32_t first_free = next_free;
  const int32_t capacity = first_free >= 1 && first_free <= size ? size - first_free + 1 : 0;
  const int32_t expected = d.EKM_SCHEMA(position_ + node::COUNT);
  int32_t n = 0;
  const int32_t err = kind == Kind::STRING ? string_list(first_free, capacity, expected, n)
                                           : numeric_list(kind, first_free, capacity, expected, n);
  if (err == list_error::STORE_FULL) return fail(read_status::OUT_OF_STORAGE, err);
  if (err != list_error::OK) return fail(static_cast<int32_t>(kind), err);
  if (!skip_) {
    const int32_t pair = d.EKM_SCHEMA(position_ + node::CURRENT_SLOT);
    if (!pair_in_range(entry_at(position_), pair)) return fail(read_status::OUT_OF_STORAGE, err);
    d.EKM_SLOT_TABLE(pair) = first_free;
    d.EKM_SLOT_TABLE(pair + 1) = n;
    next_free = first_free + n;
    if (next_free >= size) return fail(read_status::OUT_OF_STORAGE, err);
  }
  position_ += node::END_MARK;
  put(work_, view(line_));
  return true;
}

bool Reader::read_item(Kind kind) noexcept {
  Dictionary& d = dictionary();
  const int32_t r = entity_name(name_);
  if (r == name_result::CLOSE) {
    put(work_, view(line_));
    if (kind == Kind::LIST && !skip_) {  // the next occurrence files into the next pairs
      const int32_t n_children = d.EKM_SCHEMA(position_ + node::COUNT);
      for (int32_t i = 0; i < n_children; ++i) {
        const int32_t child = d.EKM_SCHEMA(position_ + node::FIRST_CHILD + i);
        if (is_attribute(row_of(child).kind)) d.EKM_SCHEMA(d.EKM_SCHEMA_POS(child) + node::CURRENT_SLOT) += 2;
      }
    }
    return leave();
  }
  if (r != name_result::NAME) return fail(read_status::ENTITY_NAME, r);
  if (!name_.empty() && name_[0] == '#') {
    skip_ = true;
    name_.erase(0, 1);
  }
  const int32_t child = find_child(position_, name_);
  if (child == 0) return fail(read_status::NOT_A_CHILD, 0);
  if (depth_ == STACK_DEPTH) return fail(read_status::ENTITY_NAME, -1);
  ++depth_;
  stack_pos_[static_cast<std::size_t>(depth_)] = position_;
  stack_skip_[static_cast<std::size_t>(depth_)] = skip_;
  const int32_t enclosing = position_;
  position_ = d.EKM_SCHEMA_POS(child);
  put(work_, view(line_));
  if (is_entity(row_of(child).kind)) return count_occurrence(child, enclosing);
  return true;
}

bool Reader::count_occurrence(int32_t child, int32_t enclosing) noexcept {
  Dictionary& d = dictionary();
  const CatalogueRow& row = row_of(child);
  const int32_t first = d.EKM_SLOT(child);
  const int32_t count = d.EKM_SLOT_TABLE(first);
  if (row.kind == Kind::LIST) {
    // Each occurrence of a list has its own word here and its own pair in the slot range
    // of each of its attributes: no more occurrences than were reserved.
    if (count < 0 || count >= row.occurrences) return fail(read_status::OUT_OF_STORAGE, 0);
    d.EKM_SLOT_TABLE(first) = count + 1;
    d.EKM_SLOT_TABLE(first + count + 1) = enclosing;
  } else {
    if (count < std::numeric_limits<int32_t>::max()) d.EKM_SLOT_TABLE(first) = count + 1;
    d.EKM_SLOT_TABLE(first + 1) = enclosing;
  }
  return true;
}

}  // namespace

void EKM_READ(int32_t unit, std::string_view first_line, std::span<char> line, int32_t& position, int32_t& status,
              intptr_t host_log) noexcept {
  Reader reader(unit, line, host_log);
  reader.run(first_line, position, status);
}

int32_t EKM_PARSE_NUMBER(std::string_view text, double& value) noexcept {
  std::string_view t = trim_right(text);
  const std::size_t lead = t.find_first_not_of(' ');
  if (lead == std::string_view::npos) {  // a blank field reads as zero
    value = 0.0;
    return 0;
  }
  t.remove_prefix(lead);

  std::size_t i = 0;
  const bool negative = t[i] == '-';
  if (t[i] == '+' || t[i] == '-') ++i;

  // Inf, Infinity, NaN, as formatted input accepts them.
  auto rest_is = [&](std::string_view word) noexcept {
    if (t.size() - i != word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      char c = t[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[k]) return false;
    }
    return true;
  };
  if (rest_is("INF") || rest_is("INFINITY")) {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return 0;
  }
  if (rest_is("NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return 0;
  }

  // Mantissa: digits with at most one decimal point, at least one digit. The number is
  // rebuilt as "-d.dEx" in a fixed buffer and converted independently of the locale.
  constexpr std::size_t MAX_MANTISSA = 800;
  std::array<char, MAX_MANTISSA + 32> normal{};
  std::size_t len = 0;
  if (negative) normal[len++] = '-';
  const std::size_t mantissa_start = len;
  int32_t n_digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++n_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    if (len - mantissa_start >= MAX_MANTISSA) return 1;
    normal[len++] = c;
  }
  if (n_digits == 0) return 1;
  const std::string_view mantissa(normal.data() + mantissa_start, len - mantissa_start);

  // Exponent: a letter E, e, D or d with an optional sign, or a bare sign; then digits.
  int64_t exponent = 0;
  if (i < t.size()) {
    const char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd')
      ++i;
    else if (c != '+' && c != '-')
      return 1;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    const std::size_t first = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');  // saturates far past any double
    if (i == first || i != t.size()) return 1;
    if (exp_negative) exponent = -exponent;
  }
  normal[len++] = 'e';
  const auto [exp_end, exp_ec] = std::to_chars(normal.data() + len, normal.data() + normal.size(), exponent);
  if (exp_ec != std::errc()) return 1;
  len = static_cast<std::size_t>(exp_end - normal.data());

  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + len, v);
  if (ec == std::errc::result_out_of_range) {
    // Too small reads as zero; too large does not convert. The decimal magnitude decides.
    const std::size_t nz = mantissa.find_first_not_of("0.");
    if (nz != std::string_view::npos) {
      const std::size_t dot = point ? mantissa.find('.') : mantissa.size();
      const int64_t magnitude =
          exponent + (nz < dot ? static_cast<int64_t>(dot - nz) : 1 - static_cast<int64_t>(nz - dot));
      if (magnitude > 0) return 1;
    }
    v = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != normal.data() + len) {
    return 1;
  }
  value = v;
  return 0;
}

}  // namespace vtd::keyword
