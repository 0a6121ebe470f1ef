// What the crash-dump tests share: a dump file on unit 26, the records of a file as raw
// kind, count and bytes (to list them and to damage them), a filler that gives every
// dumped field of a network distinct values, and a byte snapshot of an instance.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dump/pack.h"
#include "dump/reader.h"
#include "dump/records.h"
#include "dump/writer.h"
#include "instance.h"
#include "platform/units.h"

namespace vtd::test {

/// A scratch file connected to a dump unit, removed with the object.
class DumpFile {
 public:
  explicit DumpFile(int32_t unit = 26) : unit_(unit) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vtd-dump-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) ::close(fd);
    path_ = name.data();
    reopen(platform::OpenStatus::REPLACE);
  }
  ~DumpFile() {
    platform::units().close(unit_);
    std::filesystem::remove(path_);
  }
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  void reopen(platform::OpenStatus status = platform::OpenStatus::OLD) {
    platform::units().open(unit_, path_, platform::Form::UNFORMATTED, status);
  }
  void rewind() { platform::units().rewind(unit_); }
  /// A descriptor of this unit set up for direction (1 output, 0 input).
  dump::DATASET_T dataset(int32_t direction) const {
    dump::DATASET_T ds;
    int32_t status = 0;
    dump::DATASET_INIT(ds, "TRCRST", unit_, 0, direction, status);
    return ds;
  }
  [[nodiscard]] int32_t unit() const { return unit_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  int32_t unit_;
  std::string path_;
};

/// One record of a dump file: its kind, its item count and its items' bytes.
struct RawRecord {
  int32_t kind = 0;
  int32_t count = 0;
  std::vector<unsigned char> items;

  double real(int32_t w) const {
    double v;
    std::memcpy(&v, items.data() + 8 * (w - 1), 8);
    return v;
  }
  void set_real(int32_t w, double v) { std::memcpy(items.data() + 8 * (w - 1), &v, 8); }
  std::string text() const { return std::string(items.begin(), items.end()); }
  bool operator==(const RawRecord&) const = default;
};

/// Every record of the file on the unit, from its start (the unit is rewound after).
inline std::vector<RawRecord> read_records(DumpFile& file) {
  file.rewind();
  std::vector<RawRecord> out;
  std::vector<unsigned char> bytes;
  while (platform::units().read_record(file.unit(), bytes) == 0) {
    RawRecord r;
    std::memcpy(&r.kind, bytes.data(), 4);
    std::memcpy(&r.count, bytes.data() + 4, 4);
    r.items.assign(bytes.begin() + 8, bytes.end());
    out.push_back(std::move(r));
  }
  file.rewind();
  return out;
}

/// Replaces the file's contents by these records (a record is written as the writer
/// writes it: kind and count, then its items).
inline void write_records(DumpFile& file, const std::vector<RawRecord>& records) {
  file.reopen(platform::OpenStatus::REPLACE);
  for (const RawRecord& r : records) {
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), &r.kind, 4);
    std::memcpy(bytes.data() + 4, &r.count, 4);
    bytes.insert(bytes.end(), r.items.begin(), r.items.end());
    platform::units().write_record(file.unit(), bytes.data(), bytes.size());
  }
  file.rewind();
}

/// Index of the CMHEAD record of the k-th component block whose type is ctype.
inline std::size_t find_head(const std::vector<RawRecord>& records, const std::string& ctype, int k = 1) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].kind == static_cast<int32_t>(dump::RecordKind::CHAR) && records[i].count == 85 &&
        records[i].text().substr(0, 5) == ctype && --k == 0)
      return i;
  return records.size();
}

/// Gives every field a dump carries distinct, positive values from `seed` on, leaving the
/// words that describe the network's shape (numbers, counts, junctions, end columns,
/// table options and row counts) as they are.
class DistinctFiller {
 public:
  explicit DistinctFiller(double seed) : next_(seed) {}

  void fill(INSTANCE_RECORD& rec) {
    const bool three = rec.GLB.THREE_PHASE != 0;
    for (CPTEL_T& comp : rec.CPT.CPTEL) {
      component_words(comp, three);
      comp.CDESC.assign("component " + std::to_string(comp.NUMCMP) + " at " + std::to_string(next_));
      for (XY_TABLE* t : {&comp.BTAB1, &comp.BTAB2, &comp.BTAB3, &comp.BTAB4, &comp.BTAB5, &comp.BTAB6, &comp.VLCTB,
                          &comp.VLOTB, &comp.VRFTB})
        table(*t);
      if (three)
        for (XY_TABLE* t : {&comp.PHASE3->WTAB1, &comp.PHASE3->WTAB2, &comp.PHASE3->WTAB3, &comp.PHASE3->WTAB4})
          table(*t);
      if (comp.CTYPE.view() == "FILL " || comp.CTYPE.view() == "BREAK")
        boundary(comp, three);
      else
        cells(comp, three);
    }
  }
  double value() { return next_ += 1.0 / 64.0; }

 private:
  void component_words(CPTEL_T& comp, bool three) {
    for (int32_t w : {2, 4, 10, 11, 12, 20, 32}) dump::integer_word(comp, w) = static_cast<int32_t>(value() * 64);
    for (int32_t w = 1; w <= dump::REAL_WORDS; ++w) dump::real_word(comp, w) = value();
    if (three)
      for (double& v : comp.PHASE3->WREAL) v = value();
  }
  void table(XY_TABLE& t) {
    for (double& v : t.XY) v = value();
  }
  void boundary(CPTEL_T& comp, bool three) {
    dump::PACK_BUFFER_T buffer;
    for (double& v : buffer) v = value();
    buffer(11) = static_cast<int32_t>(value() * 64);  // the friction flags are integers
    buffer(12) = static_cast<int32_t>(value() * 64);
    dump::PACK_BOUNDARY(comp, buffer, dump::PackDirection::RESTART, three);
  }
  void cells(CPTEL_T& comp, bool three) {
    for (const dump::PipeRecord& r : dump::pipe_records()) {
      if (r.water && !three) continue;
      for (int32_t i = 1; i <= comp.CELLS.size(); ++i)
        for (int32_t k = 1; k <= dump::extent_rows(r.extent, comp.NWALL); ++k) {
          if (r.cell != nullptr) r.cell(comp.CELLS(i), k) = value();
          if (r.layix != nullptr) r.layix(comp.CELLS(i), k) = static_cast<int32_t>(value() * 64);
        }
      for (int32_t i = 1; i <= comp.FACES.size(); ++i)
        for (int32_t k = 1; k <= dump::extent_rows(r.extent, comp.NWALL); ++k)
          if (r.face != nullptr) r.face(comp.FACES(i), k) = value();
    }
    for (int32_t& v : comp.NFF) v = static_cast<int32_t>(value() * 64);
  }
  double next_;
};

/// The bytes of an instance's blocks, with the arrays they own: equal snapshots mean
/// nothing of the instance changed.
class Snapshot {
 public:
  explicit Snapshot(const INSTANCE_RECORD& rec) {
    raw(rec.ALPCHG);
    raw(rec.SLUG_CATCHER_STATE);
    raw(rec.OUTPUT_SCHEDULE);
    raw(rec.HOST_OPTIONS);
    raw(rec.GLB);
    if (rec.GLB.PHASE3.allocated()) raw(*rec.GLB.PHASE3);
    raw(rec.GEN.CNTL);
    array(rec.GEN.JUN.data(), static_cast<std::size_t>(rec.GEN.JUN.rows()) * rec.GEN.JUN.cols());
    array(rec.GEN.BD.data(), static_cast<std::size_t>(rec.GEN.BD.rows()) * rec.GEN.BD.cols());
    array(rec.GEN.ORDER.data(), static_cast<std::size_t>(rec.GEN.ORDER.size()));
    raw(rec.CPT.CURRENT);
    for (const CPTEL_T& c : rec.CPT.CPTEL) {
      raw(c);
      if (c.PHASE3.allocated()) raw(*c.PHASE3);
      array(c.NFF.data(), static_cast<std::size_t>(c.NFF.size()));
      for (const CPTCELL_T& cell : c.CELLS) {
        raw(cell);
        array(cell.PROP.data(), static_cast<std::size_t>(cell.PROP.size()));
        if (cell.PHASE3.allocated()) raw(*cell.PHASE3);
      }
      for (const CPTFACE_T& face : c.FACES) {
        raw(face);
        if (face.PHASE3.allocated()) raw(*face.PHASE3);
      }
    }
  }
  bool operator==(const Snapshot&) const = default;

 private:
  template <class T>
  void raw(const T& x) {
    const auto* p = reinterpret_cast<const unsigned char*>(&x);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
  }
  template <class T>
  void array(const T* p, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n * sizeof(T));
  }
  std::vector<unsigned char> bytes_;
};

}  // namespace vtd::test
