// One-based arrays for the engine's records.
//
// Cells, faces, junctions and table rows are numbered from 1 throughout the engine, and
// the network matrices are column-major so that LAPACK can take them as they stand.
// These two small templates are the only place where that numbering meets C++'s
// zero-based storage: nowhere else in the engine is there a "- 1" for an index.
//
// operator() is checked in debug builds only (engine-computed indices); at() is always
// checked and is the accessor for any index that comes from a file or from the host.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vtd {

/// Allocatable one-based vector: unallocated until allocate() is called, like an
/// ALLOCATABLE array. Contiguous, so data() can be handed to LAPACK or written raw.
template <class T>
class Fvec {
 public:
  Fvec() = default;
  explicit Fvec(int32_t n) { allocate(n); }

  /// Gives the array n elements, value-initialised, discarding what it held. Returns 0 on
  /// success and a non-zero status when the memory cannot be had (the array is then
  /// unallocated), so callers can report their own allocation code.
  int32_t allocate(int32_t n) noexcept {
    deallocate();
    if (n < 0) return 1;
    try {
      std::vector<T>(static_cast<std::size_t>(n)).swap(v_);
    } catch (const std::bad_alloc&) {
      return 1;
    } catch (const std::length_error&) {
      return 1;
    }
    allocated_ = true;
    return 0;
  }

  /// Releases the storage. Returns 0; a release of an unallocated array does nothing.
  int32_t deallocate() noexcept {
    std::vector<T>().swap(v_);
    allocated_ = false;
    return 0;
  }

  [[nodiscard]] bool allocated() const noexcept { return allocated_; }
  [[nodiscard]] int32_t size() const noexcept { return static_cast<int32_t>(v_.size()); }

  T& operator()(int32_t i) noexcept {
    assert(1 <= i && i <= size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int32_t i) const noexcept {
    assert(1 <= i && i <= size());
    return v_[static_cast<std::size_t>(i - 1)];
  }

  /// Always checked: for indices read from files or handed over by the host.
  T& at(int32_t i) {
    if (i < 1 || i > size()) throw std::out_of_range("index " + std::to_string(i) + " outside 1.." + std::to_string(size()));
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& at(int32_t i) const { return const_cast<Fvec*>(this)->at(i); }

  T* data() noexcept { return v_.data(); }
  const T* data() const noexcept { return v_.data(); }
  auto begin() noexcept { return v_.begin(); }
  auto end() noexcept { return v_.end(); }
  auto begin() const noexcept { return v_.begin(); }
  auto end() const noexcept { return v_.end(); }

  void fill(const T& value) {
    for (T& x : v_) x = value;
  }

 private:
  std::vector<T> v_;
  bool allocated_ = false;
};

template <class T>
class Fspan;

/// Allocatable one-based matrix, column-major: (i, j) is element (i-1) + (j-1)*rows.
template <class T>
class Fmat {
 public:
  Fmat() = default;
  Fmat(int32_t rows, int32_t cols) { allocate(rows, cols); }

  int32_t allocate(int32_t rows, int32_t cols) noexcept {
    deallocate();
    if (rows < 0 || cols < 0) return 1;
    try {
      std::vector<T>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)).swap(v_);
    } catch (const std::bad_alloc&) {
      return 1;
    } catch (const std::length_error&) {
      return 1;
    }
    rows_ = rows;
    cols_ = cols;
    allocated_ = true;
    return 0;
  }

  int32_t deallocate() noexcept {
    std::vector<T>().swap(v_);
    rows_ = cols_ = 0;
    allocated_ = false;
    return 0;
  }

  [[nodiscard]] bool allocated() const noexcept { return allocated_; }
  [[nodiscard]] int32_t rows() const noexcept { return rows_; }
  [[nodiscard]] int32_t cols() const noexcept { return cols_; }
  /// Leading dimension, as LAPACK wants it.
  [[nodiscard]] int32_t ld() const noexcept { return rows_; }

  T& operator()(int32_t i, int32_t j) noexcept {
    assert(1 <= i && i <= rows_ && 1 <= j && j <= cols_);
    return v_[offset(i, j)];
  }
  const T& operator()(int32_t i, int32_t j) const noexcept {
    assert(1 <= i && i <= rows_ && 1 <= j && j <= cols_);
    return v_[offset(i, j)];
  }

  T& at(int32_t i, int32_t j) {
    if (i < 1 || i > rows_ || j < 1 || j > cols_)
      throw std::out_of_range("index (" + std::to_string(i) + ", " + std::to_string(j) + ") outside (" +
                              std::to_string(rows_) + ", " + std::to_string(cols_) + ")");
    return v_[offset(i, j)];
  }

  T* data() noexcept { return v_.data(); }
  const T* data() const noexcept { return v_.data(); }
  /// Start of column j, for routines that take one column as a record (GEN%BD).
  T* column(int32_t j) noexcept {
    assert(1 <= j && j <= cols_);
    return v_.data() + offset(1, j);
  }
  /// Column j as a one-based view of its rows.
  Fspan<T> column_span(int32_t j) noexcept { return Fspan<T>(column(j), rows_); }

  void fill(const T& value) {
    for (T& x : v_) x = value;
  }

 private:
  [[nodiscard]] std::size_t offset(int32_t i, int32_t j) const noexcept {
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows_);
  }
  std::vector<T> v_;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  bool allocated_ = false;
};

/// A one-based view of n contiguous elements that some other array owns: one column of
/// an Fmat handed to a routine as a record of its own (an end-state column of GEN.BD), so
/// that what the routine writes lands in the matrix.
template <class T>
class Fspan {
 public:
  Fspan(T* p, int32_t n) noexcept : p_(p), n_(n) {}
  T& operator()(int32_t i) const noexcept {
    assert(1 <= i && i <= n_);
    return p_[i - 1];
  }
  T& at(int32_t i) const {
    if (i < 1 || i > n_) throw std::out_of_range("index " + std::to_string(i) + " outside 1.." + std::to_string(n_));
    return p_[i - 1];
  }
  [[nodiscard]] int32_t size() const noexcept { return n_; }
  T* data() const noexcept { return p_; }

 private:
  T* p_;
  int32_t n_;
};

/// A one-based, column-major view of a rows x cols matrix held in contiguous storage that
/// some other array owns, leading dimension rows: the junction matrix of one network seen
/// in the first n * n words of GEN.AOU, as LAPACK is handed it.
template <class T>
class FmatView {
 public:
  FmatView(T* p, int32_t rows, int32_t cols) noexcept : p_(p), rows_(rows), cols_(cols) {}
  T& operator()(int32_t i, int32_t j) const noexcept {
    assert(1 <= i && i <= rows_ && 1 <= j && j <= cols_);
    return p_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows_)];
  }
  [[nodiscard]] int32_t rows() const noexcept { return rows_; }
  [[nodiscard]] int32_t cols() const noexcept { return cols_; }
  [[nodiscard]] int32_t ld() const noexcept { return rows_; }
  T* data() const noexcept { return p_; }

 private:
  T* p_;
  int32_t rows_;
  int32_t cols_;
};

/// A fixed-size one-based array (a DIMENSION(n) member of a record).
template <class T, int32_t N>
struct Farr {
  T v[N]{};
  T& operator()(int32_t i) noexcept {
    assert(1 <= i && i <= N);
    return v[i - 1];
  }
  const T& operator()(int32_t i) const noexcept {
    assert(1 <= i && i <= N);
    return v[i - 1];
  }
  T& at(int32_t i) {
    if (i < 1 || i > N) throw std::out_of_range("index " + std::to_string(i) + " outside 1.." + std::to_string(N));
    return v[i - 1];
  }
  static constexpr int32_t size() noexcept { return N; }
  T* data() noexcept { return v; }
  T* begin() noexcept { return v; }
  T* end() noexcept { return v + N; }
  const T* begin() const noexcept { return v; }
  const T* end() const noexcept { return v + N; }
};

/// An allocatable scalar record (a POINTER or ALLOCATABLE record member): absent until
/// allocate() gives it a value-initialised record.
template <class T>
class Fptr {
 public:
  Fptr() = default;
  Fptr(Fptr&&) noexcept = default;
  Fptr& operator=(Fptr&&) noexcept = default;
  /// Copies hold their own record (a record template copied into place, for instance).
  Fptr(const Fptr& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Fptr& operator=(const Fptr& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  int32_t allocate() noexcept {
    try {
      p_ = std::make_unique<T>();
    } catch (const std::bad_alloc&) {
      p_.reset();
      return 1;
    }
    return 0;
  }
  int32_t deallocate() noexcept {
    p_.reset();
    return 0;
  }
  [[nodiscard]] bool allocated() const noexcept { return p_ != nullptr; }
  T& operator*() noexcept {
    assert(p_);
    return *p_;
  }
  const T& operator*() const noexcept {
    assert(p_);
    return *p_;
  }
  T* operator->() noexcept {
    assert(p_);
    return p_.get();
  }
  const T* operator->() const noexcept {
    assert(p_);
    return p_.get();
  }
  T* get() noexcept { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

/// A quantity kept at two time levels: (1) the old level, the start of the current step;
/// (2) the new level.
template <class T>
using Lev2 = Farr<T, 2>;

}  // namespace vtd
