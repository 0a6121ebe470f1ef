/*
 * Maps unit numbers to an open stdio stream, its path and its form, and does the run-file I/O
 * through that map. The line and record calls first check that the unit is connected with the
 * matching form, else EBADF. Statuses are 0, an errno value, or -1 for end of file on reads.
 */
#include "platform/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vtd::platform {

namespace {
// Largest unformatted record we accept when reading back; a damaged length marker must
// not make us allocate without bound.
constexpr uint32_t MAX_RECORD_BYTES = 1u << 30;
}  // namespace

UnitTable::Unit* UnitTable::find(int32_t unit) {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

std::string UnitTable::path(int32_t unit) const {
  auto it = units_.find(unit);
  return it == units_.end() ? std::string() : it->second.path;
}

int32_t UnitTable::open(int32_t unit, const std::string& path, Form form, OpenStatus status) {
  close(unit);
  // O_NOFOLLOW makes the open fail on a final symbolic link; O_CLOEXEC keeps the descriptor out of
  // child processes.
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  switch (status) {
    case OpenStatus::UNKNOWN: flags |= O_CREAT; break;
    case OpenStatus::OLD: break;
    case OpenStatus::NEW: flags |= O_CREAT | O_EXCL; break;
    case OpenStatus::REPLACE: flags |= O_CREAT | O_TRUNC; break;
  }
  int fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
  // Only an OLD file is retried read-only when write access is refused; the creating statuses keep
  // the error.
  if (fd < 0 && errno == EACCES && status == OpenStatus::OLD) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // read-only input files
  }
  if (fd < 0) return errno != 0 ? errno : EIO;
  // The stdio mode follows the access the descriptor was opened with, so the read-only fallback
  // gets "rb".
  std::FILE* f = ::fdopen(fd, (flags & O_ACCMODE) == O_RDONLY ? "rb" : "r+b");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    return err != 0 ? err : EIO;
  }
  units_[unit] = Unit{f, path, form};
  return 0;
}

int32_t UnitTable::close(int32_t unit, bool delete_file) {
  Unit* u = find(unit);
  if (u == nullptr) return 0;
  // An fclose error comes first; an unlink error is reported only when the close succeeded, and
  // the unit is erased either way.
  int32_t ios = std::fclose(u->file) == 0 ? 0 : (errno != 0 ? errno : EIO);
  if (delete_file && ::unlink(u->path.c_str()) != 0 && ios == 0) ios = errno;
  units_.erase(unit);
  return ios;
}

int32_t UnitTable::rewind(int32_t unit) {
  Unit* u = find(unit);
  if (u == nullptr) return EBADF;
  std::rewind(u->file);
  return 0;
}

int32_t UnitTable::write_line(int32_t unit, const std::string& line) {
  Unit* u = find(unit);
  if (u == nullptr || u->form != Form::FORMATTED) return EBADF;
  if (std::fwrite(line.data(), 1, line.size(), u->file) != line.size() || std::fputc('\n', u->file) == EOF) return EIO;
  return 0;
}

int32_t UnitTable::read_line(int32_t unit, std::string& line) {
  Unit* u = find(unit);
  if (u == nullptr || u->form != Form::FORMATTED) return EBADF;
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(u->file)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // -1 only when no character was read at all; a last line without a newline still returns 0.
  if (!any) return -1;
  // A CRLF line end leaves only its text as well.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return 0;
}

int32_t UnitTable::write_record(int32_t unit, const void* bytes, std::size_t n) {
  Unit* u = find(unit);
  if (u == nullptr || u->form != Form::UNFORMATTED) return EBADF;
  if (n > MAX_RECORD_BYTES) return EFBIG;
  // The cast is exact because n is at most 2^30 here. A 5-byte record takes 13 bytes in the file:
  // 4, 5, 4.
  const uint32_t len = static_cast<uint32_t>(n);
  if (std::fwrite(&len, 4, 1, u->file) != 1) return EIO;
  if (n > 0 && std::fwrite(bytes, 1, n, u->file) != n) return EIO;
  if (std::fwrite(&len, 4, 1, u->file) != 1) return EIO;
  return 0;
}

int32_t UnitTable::read_record(int32_t unit, std::vector<unsigned char>& bytes) {
  Unit* u = find(unit);
  if (u == nullptr || u->form != Form::UNFORMATTED) return EBADF;
  uint32_t head = 0;
  const std::size_t got = std::fread(&head, 1, 4, u->file);
  if (got == 0 && std::feof(u->file)) return -1;
  if (got != 4 || head > MAX_RECORD_BYTES) return EIO;
  // A length marker that reaches beyond the end of the file is damage: refused before
  // anything is allocated for it.
  const long here = std::ftell(u->file);
  if (here < 0 || std::fseek(u->file, 0, SEEK_END) != 0) return EIO;
  const long end = std::ftell(u->file);
  // What is left must hold the payload and the 4-byte trailer: a head of 100 needs at least 104
  // bytes after the header.
  if (std::fseek(u->file, here, SEEK_SET) != 0 || end < here || static_cast<uint64_t>(end - here) < uint64_t{head} + 4)
    return EIO;
  try {
    bytes.resize(head);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  uint32_t tail = 0;
  if ((head > 0 && std::fread(bytes.data(), 1, head, u->file) != head) || std::fread(&tail, 4, 1, u->file) != 1 ||
      tail != head)
    return EIO;
  return 0;
}

void UnitTable::close_all() {
  for (auto& [unit, u] : units_) std::fclose(u.file);
  units_.clear();
}

}  // namespace vtd::platform
