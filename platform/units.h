// Numbered file units, the way the engine addresses its run files.
//
// A unit is connected to at most one file at a time. Formatted units read and write
// lines; unformatted units read and write records framed by a 4-byte length before and
// after the bytes. Files are created with mode 0600, and never through a symbolic link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vtd::platform {

enum class Form { FORMATTED, UNFORMATTED };
enum class OpenStatus {
  UNKNOWN,  ///< open the file if it exists, create it otherwise
  OLD,      ///< the file must exist
  NEW,      ///< the file must not exist
  REPLACE,  ///< create, truncating an existing file
};

class UnitTable {
 public:
  UnitTable() = default;
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;
  ~UnitTable() { close_all(); }

  /// Connects unit to path. Returns 0 or an errno-style I/O status (the unit stays
  /// unconnected). A unit that is already connected is closed first.
  int32_t open(int32_t unit, const std::string& path, Form form, OpenStatus status);
  /// Disconnects the unit; with delete_file the file is removed as well. A unit that
  /// is not connected is left alone. Returns 0 or an I/O status.
  int32_t close(int32_t unit, bool delete_file = false);
  [[nodiscard]] bool connected(int32_t unit) const { return units_.count(unit) != 0; }
  [[nodiscard]] std::string path(int32_t unit) const;
  int32_t rewind(int32_t unit);

  /// Formatted: appends one line (a newline is added).
  int32_t write_line(int32_t unit, const std::string& line);
  /// Formatted: reads the next line without its line end; returns -1 at end of file.
  int32_t read_line(int32_t unit, std::string& line);

  /// Unformatted: writes one record.
  int32_t write_record(int32_t unit, const void* bytes, std::size_t n);
  /// Unformatted: reads the next record; -1 at end of file, EIO for a damaged record.
  int32_t read_record(int32_t unit, std::vector<unsigned char>& bytes);

  void close_all();

 private:
  struct Unit {
    std::FILE* file = nullptr;
    std::string path;
    Form form = Form::FORMATTED;
  };
  Unit* find(int32_t unit);
  std::map<int32_t, Unit> units_;
};

/// The unit table of the engine (its platform part).
UnitTable& units();

}  // namespace vtd::platform
