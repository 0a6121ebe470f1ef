// The store of instance records of the process and the release of an instance's
// network storage.
#pragma once

#include <cstdint>
#include <memory>

#include "instance.h"

namespace vtd::interface {

inline constexpr int32_t MAX_INSTANCES = 250;

/// Life-cycle statuses of the exports.
namespace lifecycle {
inline constexpr int32_t OK = 0;
inline constexpr int32_t INVALID = -1;        // number not positive, store already built, store gone
inline constexpr int32_t NOT_HANDED_OUT = 1;  // number above the last one handed out
inline constexpr int32_t STORE_FAILURE = 47;  // store allocation or release failed, or store full
}  // namespace lifecycle

/// 250 instance records in one allocation, numbered from 1; numbers are handed out in
/// sequence and never reused while the store lives. A record is built at its default when
/// its number is handed out (no record can be reached before that), so the constructor
/// does not touch 80 MB it may never use.
class InstanceStore {
 public:
  InstanceStore() = default;
  InstanceStore(const InstanceStore&) = delete;
  InstanceStore& operator=(const InstanceStore&) = delete;
  ~InstanceStore() { release(); }

  /// Builds the store with every record at its default. -1 when it already exists.
  int32_t construct() noexcept;
  /// Drops one use; the last use (also the constructor's own, when no number was handed
  /// out) releases the store. Without a store nothing changes. Always 0.
  int32_t destruct() noexcept;
  /// Hands out the next number with a default record; 47 and number -1 when the store
  /// does not exist or all its records have been handed out.
  int32_t new_instance(int32_t& number) noexcept;
  /// The record of number, or a status: -1 for a number not positive or no store,
  /// 1 for a number never handed out. rec is left unchanged unless the status is 0.
  int32_t get(int32_t number, INSTANCE_RECORD*& rec) const noexcept;

  [[nodiscard]] bool allocated() const noexcept { return records_ != nullptr; }
  [[nodiscard]] int32_t refcount() const noexcept { return refcount_; }
  [[nodiscard]] int32_t last_number() const noexcept { return last_; }

 private:
  /// Destroys the records handed out and frees the room.
  void release() noexcept;

  INSTANCE_RECORD* records_ = nullptr;  ///< room for MAX_INSTANCES; records 1..last_ built
  int32_t refcount_ = 0;  ///< -1 right after construction, then one per VTD_NEW in use; 0 released
  int32_t last_ = -1;     ///< the number the last VTD_NEW handed out
};

/// The engine's store (its interface part).
InstanceStore& store() noexcept;

/// Sets a record back to the default record, in place.
void reset_to_default(INSTANCE_RECORD& rec) noexcept;

/// Who releases the network storage: the messages differ slightly.
enum class ReleaseBy { DEALLOCATE, TEARDOWN };

/// Releases everything the network allocation and the network builder gave the
/// instance, in its fixed order, reporting each failed release and going on. Returns the
/// status of the last release (0 when all succeeded).
int32_t release_network_storage(INSTANCE_RECORD& rec, ReleaseBy by) noexcept;

/// Releases every allocatable part of one component record; never stops early. Returns
/// 0 when every release succeeded, else the status of a failed one.
int32_t DEALLOCATE_CPTEL(CPTEL_T& cptel) noexcept;

}  // namespace vtd::interface
