/*
 * Parses the UNIT:CELL:FILE request, opens its file, finds the component that holds the cell at
 * each network build, and at each step point copies the cell and its two faces into a Snapshot
 * written as one CSV row. A header is written again whenever the phase count differs from the last
 * one's. BUILT and ACCEPTED reset the attempt count and each PREPARED adds one, so sweep and post
 * rows carry their attempt's number.
 */
#include "interface/step_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "interface/invariant_checks.h"

namespace vtd::interface {

namespace {

/// A copy of the watched cell and its two faces, taken at one point. The state is read,
/// never written: every value is copied as it stands.
struct Snapshot {
  // These counts size both the snapshot arrays and the name tables below; a value added to take()
  // needs its name at the same index, or the rows no longer match the header.
  static constexpr int32_t CELL_VALUES = 26, WATER_VALUES = 12, FACE_VALUES = 8, FACE_WATER = 3;
  double cell[CELL_VALUES] = {};
  double water[WATER_VALUES] = {};
  double face[2][FACE_VALUES] = {};
  double face_water[2][FACE_WATER] = {};
};

// Each name labels the value take() puts at the same index: P_1 is c.P(1), P_2 is c.P(2).
constexpr const char* CELL_NAMES[Snapshot::CELL_VALUES] = {
    "P_1",   "P_2",   "ALP_1",  "ALP_2",  "TV_1",   "TV_2",   "TL_1", "TL_2", "ROV_1", "ROV_2", "ROL_1",
    "ROL_2", "ARV_1", "ARV_2",  "ARL_1",  "ARL_2",  "AREV_1", "AREV_2", "AREL_1", "AREL_2", "GAM", "DP",
    "UV_1",  "UV_2",  "UL_1",   "UL_2"};
constexpr const char* WATER_NAMES[Snapshot::WATER_VALUES] = {
    "OILALP_1", "OILALP_2", "ALPW", "TWAT_1", "TWAT_2", "ROWAT_1", "ROWAT_2", "ARW_1", "ARW_2",
    "AREW_1",   "AREW_2",   "UWAT_2"};
constexpr const char* FACE_NAMES[Snapshot::FACE_VALUES] = {"FA",    "VV_1",   "VV_2",   "VL_1",
                                                           "VL_2",  "IUPV_2", "IUPL_2", "VM_2"};
constexpr const char* FACE_WATER_NAMES[Snapshot::FACE_WATER] = {"VW_1", "VW_2", "IUPW_2"};

// Water values are copied only in three-phase runs with PHASE3 allocated, else they keep the
// Snapshot's zeros. A missing face fills its block with NaN so the row keeps its width.
void take(Snapshot& s, const CPTCELL_T& c, const CPTFACE_T* faces[2], bool three) {
  const double cell[Snapshot::CELL_VALUES] = {
      c.P(1),   c.P(2),   c.ALP(1), c.ALP(2), c.TV(1),   c.TV(2),   c.TL(1),   c.TL(2),   c.ROV(1), c.ROV(2), c.ROL(1),
      c.ROL(2), c.ARV(1), c.ARV(2), c.ARL(1), c.ARL(2), c.AREV(1), c.AREV(2), c.AREL(1), c.AREL(2), c.GAM,    c.DP,
      c.UV(1),  c.UV(2),  c.UL(1),  c.UL(2)};
  std::copy(std::begin(cell), std::end(cell), s.cell);
  if (three && c.PHASE3.allocated()) {
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    const double water[Snapshot::WATER_VALUES] = {w.OILALP(1), w.OILALP(2), w.ALPW,   w.TWAT(1), w.TWAT(2), w.ROWAT(1),
                                                  w.ROWAT(2),  w.ARW(1),    w.ARW(2), w.AREW(1), w.AREW(2), w.UWAT(2)};
    std::copy(std::begin(water), std::end(water), s.water);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t k = 0; k < 2; ++k) {
    const CPTFACE_T* f = faces[k];
    if (f == nullptr) {
      std::fill(std::begin(s.face[k]), std::end(s.face[k]), nan);
      std::fill(std::begin(s.face_water[k]), std::end(s.face_water[k]), nan);
      continue;
    }
    const double face[Snapshot::FACE_VALUES] = {f->FA,    f->VV(1), f->VV(2), f->VL(1), f->VL(2), double(f->IUPV(2)),
                                                double(f->IUPL(2)), f->VM(2)};
    std::copy(std::begin(face), std::end(face), s.face[k]);
    if (three && f->PHASE3.allocated()) {
      const CPTFACE_PHASE3_T& w = *f->PHASE3;
      const double water[Snapshot::FACE_WATER] = {w.VW(1), w.VW(2), double(w.IUPW(2))};
      std::copy(std::begin(water), std::end(water), s.face_water[k]);
    }
  }
}

/// A number in the shortest form that reads back as the same double.
void put(std::string& line, double v) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  line += ',';
  line.append(buf, r.ptr);
}

// The column order must follow at(): eight step columns, the cell, water when three, then for each
// side its face and its water columns.
std::string header(bool three) {
  std::string h = "NSTEP,attempt,point,OITNO,sweep,TIMET,DELT,DPREL_ITER";
  for (const char* n : CELL_NAMES) h.append(",").append(n);
  if (three)
    for (const char* n : WATER_NAMES) h.append(",").append(n);
  for (const char* side : {"left_", "right_"}) {
    for (const char* n : FACE_NAMES) h.append(",").append(side).append(n);
    if (three)
      for (const char* n : FACE_WATER_NAMES) h.append(",").append(side).append(n);
  }
  return h + "\n";
}

bool watched_kind(const CPTEL_T& c) noexcept {
  const std::string_view t = c.CTYPE.view();
  // CTYPE is compared as a five-character field, so shorter kinds carry trailing blanks.
  return t == "PIPE " || t == "VALVE" || t == "TEE  " || t == "SEPAR";
}

}  // namespace

// Splits at the first two colons only, so the path may itself hold colons: "P1:3:a:b.csv" gives
// unit P1, cell 3, path a:b.csv. The cell must be digits only and at least 1: "P1:3x:f" and
// "P1:0:f" fail.
bool parse_watch_request(std::string_view text, WatchRequest& request, std::string& reason) {
  const std::size_t a = text.find(':');
  // With no first colon b is npos as well, so one test covers both missing colons.
  const std::size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  if (b == std::string_view::npos) {
    reason = "NOT OF THE FORM UNIT:CELL:FILE";
    return false;
  }
  const std::string_view unit = text.substr(0, a), cell = text.substr(a + 1, b - a - 1), path = text.substr(b + 1);
  int32_t n = 0;
  const std::from_chars_result r = std::from_chars(cell.data(), cell.data() + cell.size(), n);
  if (unit.empty() || cell.empty() || r.ec != std::errc() || r.ptr != cell.data() + cell.size() || n < 1 ||
      path.empty()) {
    reason = "NOT OF THE FORM UNIT:CELL:FILE (A UNIT NAME, A CELL NUMBER FROM 1, A FILE)";
    return false;
  }
  request = WatchRequest{std::string(unit), n, std::string(path)};
  return true;
}

CellWatch::~CellWatch() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CellWatch::open(const WatchRequest& request) {
  request_ = request;
  // Like the engine's run files: never through a symbolic link.
  const int fd = ::open(request.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  file_ = fd < 0 ? nullptr : ::fdopen(fd, "w");
  // No FILE owns the descriptor when fdopen fails, so it is closed here.
  if (file_ == nullptr && fd >= 0) ::close(fd);
  return file_ != nullptr;
}

// The first matching component wins; a later component of the same unit is never looked at.
// Clearing component_ first means a rebuild that loses the cell stops the rows.
bool CellWatch::locate(const GLB_T& glb, const CPT_T& cpt) {
  component_ = 0;
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  for (int32_t n = 1; n <= ncomp && component_ == 0; ++n) {
    const CPTEL_T& c = cpt.CPTEL(n);
    if (watched_kind(c) && unit_name(c) == request_.unit && request_.cell <= std::min(c.NCELL, c.CELLS.size()))
      component_ = n;
  }
  return component_ != 0;
}

void CellWatch::at(StepPoint point, int32_t sweep, const GLB_T& glb, const CPT_T& cpt) {
  if (point == StepPoint::BUILT || point == StepPoint::ACCEPTED) {
    attempt_ = 0;
    return;
  }
  if (point == StepPoint::PREPARED) ++attempt_;
  // Without a file or a located component the point is only counted; the component is also checked
  // against CPTEL's current size.
  if (file_ == nullptr || component_ < 1 || component_ > cpt.CPTEL.size()) return;
  const CPTEL_T& comp = cpt.CPTEL(component_);
  const int32_t i = request_.cell;
  if (i > comp.CELLS.size()) return;
  const bool three = glb.THREE_PHASE != 0;
  const int32_t phases = three ? 3 : 2;
  if (phases_ != phases) {
    std::fputs(header(three).c_str(), file_);
    phases_ = phases;
  }
  // Face i is the cell's left face and face i + 1 its right one; a face beyond FACES gives a NaN
  // block.
  const CPTFACE_T* faces[2] = {i <= comp.FACES.size() ? &comp.FACES(i) : nullptr,
                               i + 1 <= comp.FACES.size() ? &comp.FACES(i + 1) : nullptr};
  Snapshot s;
  take(s, comp.CELLS(i), faces, three);

  // Any other point is the post-solution update, named rollback in REPEAT mode.
  const char* name = point == StepPoint::PREPARED                 ? "prepared"
                     : point == StepPoint::SWEEP                    ? "sweep"
                     : glb.update_mode() == AttemptMode::REPEAT     ? "rollback"
                                                                    : "post";
  line_.clear();
  line_.append(std::to_string(glb.NSTEP + 1)).append(",").append(std::to_string(attempt_));
  line_.append(",").append(name).append(",").append(std::to_string(glb.OITNO)).append(",");
  line_.append(std::to_string(sweep));
  put(line_, glb.TIMET);
  put(line_, glb.DELT);
  put(line_, glb.DPREL_ITER);  // the network's convergence measure so far in this iteration
  for (double v : s.cell) put(line_, v);
  if (three)
    for (double v : s.water) put(line_, v);
  for (int32_t k = 0; k < 2; ++k) {
    for (double v : s.face[k]) put(line_, v);
    if (three)
      for (double v : s.face_water[k]) put(line_, v);
  }
  line_ += '\n';
  std::fputs(line_.c_str(), file_);
  // Every row reaches the file at once: a watch is read most after a run that failed.
  std::fflush(file_);
}

}  // namespace vtd::interface
