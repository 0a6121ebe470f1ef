// Reading back the CSV files the driver writes (the window files of --csv and the step
// ledger of --steps): fields split at commas, a quoted field (the ledger's reasons) kept
// whole, numbers read exactly as written.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vtd::apps::test {

/// The fields of one CSV line; a field in double quotes may hold commas and "" for a quote.
inline std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted && c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
      f.back() += '"';
      ++k;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

/// Every number of a field (a list separated by ";" or one value); false when one does not
/// read as a number.
inline bool numbers_of(const std::string& field, std::vector<double>& out) {
  out.clear();
  std::stringstream in(field);
  for (std::string x; std::getline(in, x, ';');) {
    char* end = nullptr;
    const double v = std::strtod(x.c_str(), &end);
    if (x.empty() || end != x.c_str() + x.size()) return false;
    out.push_back(v);
  }
  return true;
}

/// Every number of a list whose items may be blank (a value the engine did not compute, such
/// as the outer temperature of an insulation layer other than the last); false when an
/// item is neither blank nor a number.
inline bool numbers_or_blanks_of(const std::string& field, std::vector<double>& out) {
  out.clear();
  std::stringstream in(field);
  for (std::string x; std::getline(in, x, ';');) {
    if (x.empty()) continue;
    char* end = nullptr;
    const double v = std::strtod(x.c_str(), &end);
    if (end != x.c_str() + x.size()) return false;
    out.push_back(v);
  }
  return true;
}

/// A whole CSV file: its header and its rows, each as long as the header.
struct CsvFile {
  std::map<std::string, std::size_t> col;
  std::vector<std::vector<std::string>> rows;

  /// Reads `path`; a missing file, a row of the wrong length or a missing column fails the
  /// test (and leaves the rows read so far).
  explicit CsvFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
      ADD_FAILURE() << "cannot read " << path;
      return;
    }
    const std::vector<std::string> header = fields_of(line);
    for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;
    while (std::getline(in, line)) {
      rows.push_back(fields_of(line));
      if (rows.back().size() != header.size()) {
        ADD_FAILURE() << path << ": " << line;
        rows.pop_back();
        return;
      }
    }
  }
  const std::string& text(std::size_t row, const std::string& name) const {
    static const std::string none;
    const auto c = col.find(name);
    if (c == col.end()) {
      ADD_FAILURE() << "no column " << name;
      return none;
    }
    return rows[row][c->second];
  }
  /// The single number of a field (NaN, with a failure, when it is not one).
  double number(std::size_t row, const std::string& name) const {
    std::vector<double> v;
    const std::string& f = text(row, name);
    if (!numbers_of(f, v) || v.size() != 1) {
      ADD_FAILURE() << name << " = '" << f << "' is not a number";
      return std::nan("");
    }
    return v[0];
  }
};

}  // namespace vtd::apps::test
