/*
 * Turns arrays into single unformatted records and back. Each writer builds one buffer holding an
 * eight-byte head (kind, item count) followed by the raw items, and passes it to the platform unit
 * in a single write_record call. Each reader fetches one record and checks its kind, the sign of
 * its count and its exact length against the head before copying any items. Direction and
 * end-of-file problems only raise messages through RecordContext::message, and the routine carries
 * on. A failed read sets IEOF, so the next read on the same descriptor also gets the EOF message.
 */
#include "dump/records.h"

#include <cstring>

#include "base/messages.h"
#include "platform/units.h"

namespace vtd::dump {

namespace {

using namespace dataset_word;

/// Items in front of the data of every record: the kind and the item count.
struct RecordHead {
  int32_t kind = 0;
  int32_t count = 0;
};
// The head is copied byte for byte with memcpy, so it must be exactly two int32 with no padding;
// readers rely on the items starting 8 bytes into the record.
static_assert(sizeof(RecordHead) == 8);

// Holds the two messages of one reader, so read_items can report under that reader's name.
struct Texts {
  std::string_view type_error;
  std::string_view eof_error;
};
constexpr Texts BFIN_TEXTS{"*BFIN* - DATA SET TYPE ERROR", "*BFIN* - DATA SET EOF ERROR"};
constexpr Texts BFIN2_TEXTS{"*BFIN2* - DATA SET TYPE ERROR", "*BFIN2* - DATA SET EOF ERROR"};
constexpr Texts BFINI_TEXTS{"*BFINI* - DATA SET TYPE ERROR", "*BFINI* - DATA SET EOF ERROR"};
constexpr Texts BFINI2_TEXTS{"*BFINI2* - DATA SET TYPE ERROR", "*BFINI2* - DATA SET EOF ERROR"};
constexpr Texts BFINC_TEXTS{"*BFINC* - DATA SET TYPE ERROR", "*BFINC* - DATA SET EOF ERROR"};
// The writers carry only a type text because writing never tests IEOF.
constexpr std::string_view BFOUT_TYPE = "*BFOUT* - DATA SET TYPE ERROR";
constexpr std::string_view BFOUT2_TYPE = "*BFOUT2* - DATA SET TYPE ERROR";
constexpr std::string_view BFOUTC_TYPE = "*BFOUTC* - DATA SET TYPE ERROR";

/// Severity and frame width of every record-routine message.
constexpr int32_t RECORD_SEVERITY = 1;
constexpr int32_t RECORD_WIDTH = 3;

// Negative counts are clamped to zero, so BFOUT with n = -3 writes an 8-byte record holding only
// the head with count 0. Returns true only when write_record reports 0.
bool write_items(const RecordContext& cx, DATASET_T& ds, RecordKind kind, std::string_view type_error,
                 const void* items, std::size_t item_bytes, int64_t count) {
  // The message is all that happens; the record is still written.
  if (ds(ITYPE) == DIRECTION_INPUT) cx.message(RECORD_SEVERITY, RECORD_WIDTH, type_error);
  count = std::max<int64_t>(count, 0);
  // product() can reach about 4.6e18, which the int32 head cannot hold; such a record is refused
  // without writing anything.
  if (count > INT32_MAX) return false;
  const RecordHead head{static_cast<int32_t>(kind), static_cast<int32_t>(count)};
  std::vector<unsigned char> bytes(sizeof head + static_cast<std::size_t>(count) * item_bytes);
  std::memcpy(bytes.data(), &head, sizeof head);
  // With count 0 nothing is read from items, so the caller may pass an empty array.
  if (count > 0) std::memcpy(bytes.data() + sizeof head, items, static_cast<std::size_t>(count) * item_bytes);
  return platform::units().write_record(ds(IUNIT), bytes.data(), bytes.size()) == 0;
}

/// The reader steps after the clearing: the checks with their messages, then one record
/// into target (capacity items of item_bytes each), transferring min(n, capacity) items.
int64_t read_items(const RecordContext& cx, DATASET_T& ds, RecordKind kind, const Texts& texts, void* target,
                   std::size_t item_bytes, int64_t capacity, int64_t n) {
  // Both checks only report; the read is attempted all the same.
  if (ds(ITYPE) == DIRECTION_OUTPUT) cx.message(RECORD_SEVERITY, RECORD_WIDTH, texts.type_error);
  if (ds(IEOF) == 1) cx.message(RECORD_SEVERITY, RECORD_WIDTH, texts.eof_error);
  std::vector<unsigned char> bytes;
  RecordHead head;
  // A record shorter than the head counts as not read, and head keeps its zero defaults.
  const bool read = platform::units().read_record(ds(IUNIT), bytes) == 0 && bytes.size() >= sizeof head;
  if (read) std::memcpy(&head, bytes.data(), sizeof head);
  // For example, n = 50 with capacity 20 gives want 20; a 30-item record then passes, 20 items are
  // copied and 30 is returned.
  const int64_t want = std::clamp<int64_t>(n, 0, capacity);
  // The size must match the head exactly, so a record of the right kind that is cut short or has
  // extra bytes is rejected like one of another kind.
  const bool whole = read && head.kind == static_cast<int32_t>(kind) && head.count >= 0 &&
                     bytes.size() == sizeof head + static_cast<std::size_t>(head.count) * item_bytes;
  // A record with fewer items than requested is treated as end of file: with n = 20 and a 10-item
  // record, IEOF is set, nothing is copied and -1 is returned.
  if (!whole || head.count < want) {
    ds(IEOF) = 1;
    return -1;
  }
  if (want > 0) std::memcpy(target, bytes.data() + sizeof head, static_cast<std::size_t>(want) * item_bytes);
  return head.count;
}

// Each factor is clamped to 0 before a 64-bit multiply, so n = -1, m = 5 gives 0, and 50000 x
// 50000 gives 2.5e9 without overflow.
int64_t product(int32_t n, int32_t m) { return static_cast<int64_t>(std::max(n, 0)) * std::max(m, 0); }

}  // namespace

// The component fields are filled only when CURRENT is a valid 1-based index; otherwise the type
// stays empty and the number 0.
void RecordContext::message(int32_t severity, int32_t width, std::string_view text) const {
  PendingMessage m{severity, width, std::string(text), {}, 0};
  if (CPT.CURRENT >= 1 && CPT.CURRENT <= CPT.CPTEL.size()) {
    const CPTEL_T& comp = CPT.CPTEL(CPT.CURRENT);
    m.comp_type = comp.CTYPE.str();
    m.comp_num = comp.NUMCMP;
  }
  if (held != nullptr) {
    held->push_back(std::move(m));
    return;
  }
  // Without a queue, the message goes out at once through the same path used to flush held
  // messages.
  write_held_messages(GLB, {m});
}

void write_held_messages(const GLB_T& glb, const std::vector<PendingMessage>& messages) {
  for (const PendingMessage& m : messages)
    interface::WRITE_MESSAGE(m.severity, m.text, m.width, glb, m.comp_type, m.comp_num);
}

void DATASET_INIT(DATASET_T& ds, std::string_view name, int32_t unit, int32_t caller_word, int32_t direction,
                  int32_t& status) {
  status = 0;
  // trim_right means a name of blanks alone is refused as well.
  if (trim_right(name).empty() || unit <= 0 || (direction != DIRECTION_OUTPUT && direction != DIRECTION_INPUT)) {
    status = 1;
    return;
  }
  // The descriptor is replaced by a fresh one only after every check has passed, so a refusal
  // leaves it exactly as it was.
  ds = DATASET_T{};
  ds(IUNIT) = unit;
  ds(CALLER) = caller_word;
  ds(IDIR) = direction;
  // The record routines test ITYPE, not IDIR, so both words must be set.
  ds(ITYPE) = direction;
}

// The label argument is ignored by every writer.
bool BFOUT(const RecordContext& cx, const double* values, int32_t n, DATASET_T& ds, std::string_view) {
  return write_items(cx, ds, RecordKind::REAL, BFOUT_TYPE, values, sizeof(double), n);
}

bool BFOUT2(const RecordContext& cx, const double* values, int32_t n, int32_t m, DATASET_T& ds, std::string_view) {
  return write_items(cx, ds, RecordKind::REAL2, BFOUT2_TYPE, values, sizeof(double), product(n, m));
}

bool BFOUT_INT(const RecordContext& cx, const int32_t* values, int32_t n, DATASET_T& ds, std::string_view) {
  return write_items(cx, ds, RecordKind::INT, BFOUT_TYPE, values, sizeof(int32_t), n);
}

bool BFOUT_INT2(const RecordContext& cx, const int32_t* values, int32_t n, int32_t m, DATASET_T& ds,
                std::string_view) {
  return write_items(cx, ds, RecordKind::INT2, BFOUT2_TYPE, values, sizeof(int32_t), product(n, m));
}

bool BFOUTC(const RecordContext& cx, std::string_view text, int32_t n, DATASET_T& ds, std::string_view) {
  // For n = 5 and text "AB", the record holds "AB   "; a negative n gives an empty string and a
  // head-only record.
  std::string padded(static_cast<std::size_t>(std::max(n, 0)), ' ');
  copy_blank_padded(text, padded.data(), padded.size());
  return write_items(cx, ds, RecordKind::CHAR, BFOUTC_TYPE, padded.data(), 1, n);
}

namespace detail {
int64_t read_reals(const RecordContext& cx, std::span<double> values, int64_t n, DATASET_T& ds) {
  return read_items(cx, ds, RecordKind::REAL, BFIN_TEXTS, values.data(), sizeof(double),
                    static_cast<int64_t>(values.size()), n);
}
}  // namespace detail

int64_t BFIN(const RecordContext& cx, std::span<double> buffer, int32_t n, DATASET_T& ds, std::string_view) {
  // Only the first PACKED_WORDS words are cleared, even in a larger buffer. Clearing happens
  // before the read, so after an end of file those words read as zero.
  const std::size_t cleared = std::min<std::size_t>(buffer.size(), PACKED_WORDS);
  std::fill_n(buffer.begin(), cleared, 0.0);
  return detail::read_reals(cx, buffer, n, ds);
}

int64_t BFIN2(const RecordContext& cx, std::span<double> values, int32_t n, int32_t m, DATASET_T& ds,
              std::string_view) {
  return read_items(cx, ds, RecordKind::REAL2, BFIN2_TEXTS, values.data(), sizeof(double),
                    static_cast<int64_t>(values.size()), product(n, m));
}

int64_t BFINI(const RecordContext& cx, std::span<int32_t> values, int32_t n, DATASET_T& ds, std::string_view) {
  return read_items(cx, ds, RecordKind::INT, BFINI_TEXTS, values.data(), sizeof(int32_t),
                    static_cast<int64_t>(values.size()), n);
}

int64_t BFINI2(const RecordContext& cx, std::span<int32_t> values, int32_t n, int32_t m, DATASET_T& ds,
               std::string_view) {
  return read_items(cx, ds, RecordKind::INT2, BFINI2_TEXTS, values.data(), sizeof(int32_t),
                    static_cast<int64_t>(values.size()), product(n, m));
}

bool BFINC(const RecordContext& cx, std::span<char> text, int32_t n, DATASET_T& ds) {
  // The item count is dropped; only success or end of file reaches the caller.
  return read_items(cx, ds, RecordKind::CHAR, BFINC_TEXTS, text.data(), 1, static_cast<int64_t>(text.size()), n) >= 0;
}

}  // namespace vtd::dump
