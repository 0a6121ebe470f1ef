/*
 * Copies values between a component record and a flat buffer of doubles, in either direction,
 * following constant tables. pack_words drives the CMFTAB and CMVTAB tables, each entry naming a
 * buffer word and a source that integer_word, real_word or the water record resolves to a field.
 * PACK_BOUNDARY walks a table of accessor functions for cell 1 and faces 1 and 2. The pipe and
 * table record tables are only handed out as spans for other code to read. Integer failures are
 * collected over a whole table, so one bad word never stops the rest, and water entries are
 * touched only in three-phase runs.
 */
#include "dump/pack.h"

#include "base/control_storage.h"

namespace vtd::dump {

namespace {

using interface::cntl::whole;

// ---- One word in either direction ----------------------------------------------------

/// DUMP copies a real field into its word; RESTART copies the word back.
void move_real(double& word, double& field, PackDirection direction) noexcept {
  // Any direction other than DUMP counts as restoring, so the word is copied back into the field.
  if (direction == PackDirection::DUMP)
    word = field;
  else
    field = word;
}

/// The same for an integer field, which travels as its exact real value and comes back
/// truncated toward zero. False when a restored word was not an INTEGER(4) value.
bool move_integer(double& word, int32_t& field, PackDirection direction) noexcept {
  // Every int32_t is exactly representable as a double, so a dumped integer loses nothing.
  if (direction == PackDirection::DUMP) {
    word = field;
    return true;
  }
  // The field is assigned before the range is checked, so a word out of range still overwrites the
  // field; the return value only reports the failure.
  field = whole(word);
  return fits_integer(word);
}

// ---- CMFTAB and CMVTAB: words of the component record by number ----------------------

/// Where a packed word comes from: an integer word, a real word, or one of the eight
/// leading words of the water record (three-phase runs only).
enum class Source { INTEGER, REAL, WATER };

// One row of CMFTAB or CMVTAB; `word` is a 1-based index into the buffer, and how `number` is read
// depends on `source`.
struct WordEntry {
  int32_t word;    // word of the packed record
  Source source;
  int32_t number;  // word of the component record (or of the water record)
};

// Words 2 and 7 of the seven-word record are not listed, so packing neither writes nor reads them.
constexpr WordEntry CMFTAB_TABLE[] = {
    {1, Source::INTEGER, 30},  // NUMCMP
    {3, Source::INTEGER, 31},  // NCELLA
    {4, Source::INTEGER, 32},  // restart word
    {5, Source::REAL, 7},
    {6, Source::REAL, 8},
};

// A REAL number above 30 reaches CFLUX through real_word: word 16 carries real word 31, which is
// CFLUX(1). Buffer words are ascending but sparse, and unlisted words up to 121 stay untouched.
constexpr WordEntry CMVTAB_TABLE[] = {
    {1, Source::REAL, 1},     {2, Source::REAL, 2},     {3, Source::REAL, 3},     {4, Source::REAL, 4},
    {5, Source::REAL, 5},     {6, Source::REAL, 6},     {15, Source::REAL, 11},   {16, Source::REAL, 31},
    {17, Source::REAL, 32},   {18, Source::REAL, 33},   {19, Source::REAL, 34},   {20, Source::REAL, 12},
    {21, Source::REAL, 13},   {22, Source::REAL, 14},   {23, Source::REAL, 35},   {24, Source::REAL, 36},
    {25, Source::REAL, 37},   {26, Source::REAL, 38},   {27, Source::REAL, 15},   {28, Source::REAL, 16},
    {35, Source::REAL, 17},
    {37, Source::INTEGER, 1},   // ITABOP
    {39, Source::INTEGER, 2},   // FILL signal variable
    {41, Source::INTEGER, 3},   // IFTYPE
    {45, Source::INTEGER, 4},
    {47, Source::INTEGER, 5},   {48, Source::INTEGER, 6},   {49, Source::INTEGER, 7},   // IENDT
    {50, Source::INTEGER, 8},   {51, Source::INTEGER, 9},                               // IENDP
    {52, Source::INTEGER, 10},  {53, Source::INTEGER, 11},
    {55, Source::INTEGER, 12},  {56, Source::INTEGER, 13},
    {57, Source::INTEGER, 14},  {58, Source::INTEGER, 15},  {59, Source::INTEGER, 16},  // JCOL
    {60, Source::INTEGER, 17},  {61, Source::INTEGER, 18},  {62, Source::INTEGER, 19},  // JUNL, JUNR, JUNS
    {63, Source::INTEGER, 20},
    {65, Source::INTEGER, 21},  // BREAK table rows
    {66, Source::INTEGER, 22},  {67, Source::INTEGER, 23},
    {68, Source::INTEGER, 24},  // NCELL
    {70, Source::INTEGER, 25},  // FILL table rows
    {71, Source::INTEGER, 26},  // NWALL
    {75, Source::INTEGER, 27},  {76, Source::INTEGER, 28},  {77, Source::INTEGER, 29},  // valve table rows
    {86, Source::REAL, 18},   {87, Source::REAL, 19},   {88, Source::REAL, 20},   {89, Source::REAL, 21},
    {90, Source::REAL, 22},   {104, Source::REAL, 23},  {106, Source::REAL, 24},  {107, Source::REAL, 26},
    {108, Source::REAL, 28},  {109, Source::REAL, 25},  {110, Source::REAL, 27},  {111, Source::REAL, 29},
    {112, Source::WATER, 1},  {113, Source::WATER, 2},  {114, Source::WATER, 3},  {115, Source::WATER, 4},
    {116, Source::WATER, 5},  {117, Source::WATER, 6},  {118, Source::WATER, 7},  {119, Source::WATER, 8},
};

// Shared by both component-word tables; returns false if any integer word failed its range check
// while restoring.
template <std::size_t N>
bool pack_words(const WordEntry (&table)[N], CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction,
                bool three_phase) noexcept {
  bool fit = true;
  for (const WordEntry& e : table) {
    double& word = buffer(e.word);
    switch (e.source) {
      case Source::INTEGER:
        // move_integer is called before `&& fit` so that short-circuiting cannot skip the move
        // once an earlier word has failed.
        fit = move_integer(word, integer_word(comp, e.number), direction) && fit;
        break;
      case Source::REAL:
        move_real(word, real_word(comp, e.number), direction);
        break;
      case Source::WATER:
        // PHASE3 is dereferenced only when three_phase is set; in two-phase runs the buffer word
        // is neither written nor read.
        if (three_phase) move_real(word, comp.PHASE3->WREAL(e.number), direction);
        break;
    }
  }
  return fit;
}

// ---- BOUNDARY_STATE: fields of cell 1 and faces 1 and 2 ------------------------------

using RealField = double* (*)(CPTEL_T&);
using IntField = int32_t* (*)(CPTEL_T&);

/// A word of BOUNDARY_STATE: written from `from`, restored into `into` and, when set,
/// `also` (`into` defaults to `from`). Integer words use `integer` instead.
struct FieldEntry {
  // 1-based word of the packed buffer.
  int32_t word;
  // Read when dumping, and also the restore target when `into` is null; integer entries leave it
  // null.
  RealField from = nullptr;
  RealField into = nullptr;
  RealField also = nullptr;
  // When set, the entry is an integer word and the three real pointers are ignored.
  IntField integer = nullptr;
  bool water = false;  // three-phase runs only
};

// Each instantiation is an ordinary function, so its address fits the RealField pointer of a
// constexpr table; F is a member pointer and L a level or index within a two-element field.
template <auto F>
double* cell(CPTEL_T& c) {
  return &(c.CELLS(1).*F);
}
template <auto F, int32_t L>
double* cell2(CPTEL_T& c) {
  return &(c.CELLS(1).*F)(L);
}
template <int32_t K>
double* prop(CPTEL_T& c) {
  return &c.CELLS(1).PROP(K);
}
template <int32_t I, auto F>
double* face(CPTEL_T& c) {
  return &(c.FACES(I).*F);
}
template <int32_t I, auto F, int32_t L>
double* face2(CPTEL_T& c) {
  return &(c.FACES(I).*F)(L);
}
// Integer accessor for the friction flag of face I, matching IntField.
template <int32_t I>
int32_t* nff(CPTEL_T& c) {
  return &c.NFF(I);
}
// These go through PHASE3.get(), so they must be called only for entries marked water, which
// PACK_BOUNDARY skips outside three-phase runs.
template <auto F, int32_t L>
double* wcell2(CPTEL_T& c) {
  return &(c.CELLS(1).PHASE3.get()->*F)(L);
}
template <auto F>
double* wcell(CPTEL_T& c) {
  return &(c.CELLS(1).PHASE3.get()->*F);
}
template <int32_t I, auto F, int32_t L>
double* wface2(CPTEL_T& c) {
  return &(c.FACES(I).PHASE3.get()->*F)(L);
}
template <int32_t I, auto F>
double* wface(CPTEL_T& c) {
  return &(c.FACES(I).PHASE3.get()->*F);
}

using C = CPTCELL_T;
using F = CPTFACE_T;
using WC = CPTCELL_PHASE3_T;
using WF = CPTFACE_PHASE3_T;

// Builds the entry for word W from cell 1's PROP(K); the table uses W = K + 49, so words 50 to 72
// carry PROP(1) to PROP(23).
template <int32_t W, int32_t K>
constexpr FieldEntry prop_entry() {
  return {W, &prop<K>};
}

// Words the table skips, such as 23, 31, 32 and 73 to 87, are reserved. An entry with `into` dumps
// one level and restores another: word 43 is written from UL(1) and comes back into UL(2). Water
// entries start at word 108 and so lie past the two-phase length.
constexpr FieldEntry BOUNDARY_TABLE[] = {
    {1, &cell<&C::DX>},
    {2, &cell<&C::VOL>},
    {3, &face<1, &F::FA>},
    {4, &face<2, &F::FA>},
    {5, &face<1, &F::FRIC>},
    {6, &face<2, &F::FRIC>},
    {7, &face<1, &F::GRAV>},
    {8, &face<2, &F::GRAV>},
    {9, &face<1, &F::HD>},
    {10, &face<2, &F::HD>},
    {11, nullptr, nullptr, nullptr, &nff<1>},
    {12, nullptr, nullptr, nullptr, &nff<2>},
    {13, &cell<&C::WA>},
    {14, &cell<&C::HOL>},
    {15, &cell<&C::TOL>},
    {16, &cell2<&C::ALP, 1>, nullptr, &cell<&C::ALPST>},  // old void fraction, also the step-start copy
    {17, &cell2<&C::ALP, 2>},
    {18, &face2<1, &F::VL, 2>},
    {19, &face2<2, &F::VL, 2>},
    {20, &cell2<&C::TL, 2>},
    {21, &cell2<&C::P, 2>},
    {22, &cell2<&C::TV, 2>, nullptr, &cell2<&C::TV, 1>},  // new gas temperature, both levels
    {24, &cell2<&C::HLV, 2>},
    {25, &face2<1, &F::VV, 2>},
    {26, &face2<2, &F::VV, 2>},
    {27, &cell2<&C::ARV, 2>},
    {28, &cell2<&C::ARL, 2>},
    {29, &cell2<&C::AREV, 2>},
    {30, &cell2<&C::AREL, 2>},
    {33, &cell2<&C::HIV, 1>},
    {34, &cell2<&C::HIL, 1>},
    {35, &cell<&C::RHS>},
    {36, &face2<1, &F::VVT, 1>},
    {37, &face2<2, &F::VVT, 1>},
    {38, &face2<1, &F::VLT, 1>},
    {39, &face2<2, &F::VLT, 1>},
    {40, &cell<&C::GAMT>},
    {41, &cell2<&C::TL, 1>},
    {42, &cell2<&C::P, 1>},
    {43, &cell2<&C::UL, 1>, &cell2<&C::UL, 2>},  // written from the old level, restored into the new
    {44, &cell2<&C::UV, 1>, &cell2<&C::UV, 2>},
    {45, &cell<&C::VISL>},
    {46, &cell<&C::VISV>},
    {47, &cell2<&C::ROL, 1>, &cell2<&C::ROL, 2>},
    {48, &cell<&C::ROM>},
    {49, &cell2<&C::ROV, 1>, &cell2<&C::ROV, 2>},
    prop_entry<50, 1>(),  prop_entry<51, 2>(),  prop_entry<52, 3>(),  prop_entry<53, 4>(),
    prop_entry<54, 5>(),  prop_entry<55, 6>(),  prop_entry<56, 7>(),  prop_entry<57, 8>(),
    prop_entry<58, 9>(),  prop_entry<59, 10>(), prop_entry<60, 11>(), prop_entry<61, 12>(),
    prop_entry<62, 13>(), prop_entry<63, 14>(), prop_entry<64, 15>(), prop_entry<65, 16>(),
    prop_entry<66, 17>(), prop_entry<67, 18>(), prop_entry<68, 19>(), prop_entry<69, 20>(),
    prop_entry<70, 21>(), prop_entry<71, 22>(), prop_entry<72, 23>(),
    {88, &face2<1, &F::CIF, 1>},
    {89, &face2<1, &F::CIF, 2>},
    {90, &face2<2, &F::CIF, 1>},
    {91, &face2<2, &F::CIF, 2>},
    {92, &face2<1, &F::CIFN, 1>},
    {93, &face2<1, &F::CIFN, 2>},
    {94, &face2<2, &F::CIFN, 1>},
    {95, &face2<2, &F::CIFN, 2>},
    {96, &face<1, &F::VVST>},
    {97, &face<2, &F::VVST>},
    {98, &face<1, &F::VLST>},
    {99, &face<2, &F::VLST>},
    {100, &cell<&C::SIG>},
    {101, &cell<&C::XL>},
    {104, &face2<1, &F::VM, 2>},
    {105, &face2<2, &F::VM, 2>},
    {108, &wcell2<&WC::OILALP, 1>, nullptr, nullptr, nullptr, true},
    {109, &wcell2<&WC::OILALP, 2>, nullptr, nullptr, nullptr, true},
    {110, &wface2<1, &WF::VW, 2>, nullptr, nullptr, nullptr, true},
    {111, &wface2<2, &WF::VW, 2>, nullptr, nullptr, nullptr, true},
    {112, &wcell2<&WC::TWAT, 2>, nullptr, nullptr, nullptr, true},
    {113, &wcell2<&WC::ARW, 2>, nullptr, nullptr, nullptr, true},
    {114, &wcell2<&WC::AREW, 2>, nullptr, nullptr, nullptr, true},
    {115, &wface2<1, &WF::VWT, 1>, nullptr, nullptr, nullptr, true},
    {116, &wface2<2, &WF::VWT, 1>, nullptr, nullptr, nullptr, true},
    {117, &wcell2<&WC::UWAT, 1>, &wcell2<&WC::UWAT, 2>, nullptr, nullptr, true},
    {118, &wcell<&WC::VISWAT>, nullptr, nullptr, nullptr, true},
    {119, &wcell2<&WC::ROWAT, 1>, &wcell2<&WC::ROWAT, 2>, nullptr, nullptr, true},
    // The eight water momentum terms, by pairs: terms 1, 2 of face 1, then of face 2, then
    // terms 3, 4 of face 1, and so on.
    {120, &wface2<1, &WF::WMOM, 1>, nullptr, nullptr, nullptr, true},
    {121, &wface2<1, &WF::WMOM, 2>, nullptr, nullptr, nullptr, true},
    {122, &wface2<2, &WF::WMOM, 1>, nullptr, nullptr, nullptr, true},
    {123, &wface2<2, &WF::WMOM, 2>, nullptr, nullptr, nullptr, true},
    {124, &wface2<1, &WF::WMOM, 3>, nullptr, nullptr, nullptr, true},
    {125, &wface2<1, &WF::WMOM, 4>, nullptr, nullptr, nullptr, true},
    {126, &wface2<2, &WF::WMOM, 3>, nullptr, nullptr, nullptr, true},
    {127, &wface2<2, &WF::WMOM, 4>, nullptr, nullptr, nullptr, true},
    {128, &wface2<1, &WF::WMOM, 5>, nullptr, nullptr, nullptr, true},
    {129, &wface2<1, &WF::WMOM, 6>, nullptr, nullptr, nullptr, true},
    {130, &wface2<2, &WF::WMOM, 5>, nullptr, nullptr, nullptr, true},
    {131, &wface2<2, &WF::WMOM, 6>, nullptr, nullptr, nullptr, true},
    {132, &wface2<1, &WF::WMOM, 7>, nullptr, nullptr, nullptr, true},
    {133, &wface2<1, &WF::WMOM, 8>, nullptr, nullptr, nullptr, true},
    {134, &wface2<2, &WF::WMOM, 7>, nullptr, nullptr, nullptr, true},
    {135, &wface2<2, &WF::WMOM, 8>, nullptr, nullptr, nullptr, true},
    {136, &wface<1, &WF::VWST>, nullptr, nullptr, nullptr, true},
    {137, &wface<2, &WF::VWST>, nullptr, nullptr, nullptr, true},
};

// ---- Cell and face records -----------------------------------------------------------

// Word k of a cell or a face (R, CPTCELL_T or CPTFACE_T, is taken from the record's slot):
// a scalar field, level L of a two-level field, word k of an array field, and the same
// in the water record.
template <auto M, class R>
double& scalar(R& r, int32_t) {
  // The index argument is ignored here and in level, water_scalar and water_level; it exists only
  // so that every accessor matches the cell and face pointer types of PipeRecord.
  return r.*M;
}
template <auto M, int32_t L, class R>
double& level(R& r, int32_t) {
  return (r.*M)(L);
}
template <auto M, class R>
double& indexed(R& r, int32_t k) {
  // The only real accessor that uses k: word k of an array field, for records that span layers,
  // nodes or face pairs.
  return (r.*M)(k);
}
template <auto M, class R>
double& water_scalar(R& r, int32_t) {
  // Dereferences PHASE3, so it is used only by records marked water.
  return r.PHASE3.get()->*M;
}
template <auto M, int32_t L, class R>
double& water_level(R& r, int32_t) {
  return (r.PHASE3.get()->*M)(L);
}
// The integer accessor for the unlabelled node record, stored in PipeRecord's `layix` slot.
int32_t& layix(CPTCELL_T& c, int32_t k) { return c.LAYIX(k); }

// Records that span cells fill `cell`, records that span faces fill `face`, and the Special
// records carry no accessor. For ALP and OILALP(CUR), `also` names the step-start copy that
// receives the same value on restore.
constexpr PipeRecord PIPE_RECORDS[] = {
    {"DX", Extent::CELLS, false, &scalar<&C::DX>},
    {"VOL", Extent::CELLS, false, &scalar<&C::VOL>},
    {"FA", Extent::FACES, false, nullptr, &scalar<&F::FA>},
    {"FRIC", Extent::FACES, false, nullptr, &scalar<&F::FRIC>},
    {"GRAV", Extent::FACES, false, nullptr, &scalar<&F::GRAV>},
    {"HD", Extent::FACES, false, nullptr, &scalar<&F::HD>},
    {"NFF", Extent::FACES, false, nullptr, nullptr, nullptr, nullptr, Special::NFF},
    {"WA", Extent::CELLS, false, &scalar<&C::WA>},
    {"DR", Extent::LAYERS, false, &indexed<&C::DR>},
    {"ROW", Extent::LAYERS, false, &indexed<&C::ROW>},
    {"CW", Extent::LAYERS, false, &indexed<&C::CW>},
    {"CPW", Extent::LAYERS, false, &indexed<&C::CPW>},
    {"", Extent::NODES, false, nullptr, nullptr, nullptr, &layix},
    {"HOL", Extent::CELLS, false, &scalar<&C::HOL>},
    {"TOL", Extent::CELLS, false, &scalar<&C::TOL>},
    // The old fractions come back into the old level and into the step-start copies, which
    // the first attempt after the restart starts from.
    {"ALP", Extent::CELLS, false, &level<&C::ALP, 1>, nullptr, &scalar<&C::ALPST>},
    {"ALPN", Extent::CELLS, false, &level<&C::ALP, 2>},
    {"OILALP(CUR)", Extent::CELLS, true, &water_level<&WC::OILALP, 1>, nullptr, &water_scalar<&WC::OILALPST>},
    {"OILALP(NEW)", Extent::CELLS, true, &water_level<&WC::OILALP, 2>},
    {"VLN", Extent::FACES, false, nullptr, &level<&F::VL, 2>},
    {"TLN", Extent::CELLS, false, &level<&C::TL, 2>},
    {"PN", Extent::CELLS, false, &level<&C::P, 2>},
    {"TWN", Extent::NODES, false, &indexed<&C::TWN>},
    {"TVN", Extent::CELLS, false, &level<&C::TV, 2>},
    {"TWATN", Extent::CELLS, true, &water_level<&WC::TWAT, 2>},
    {"HLVN", Extent::CELLS, false, &level<&C::HLV, 2>},
    {"VVN", Extent::FACES, false, nullptr, &level<&F::VV, 2>},
    {"VW(NEW)", Extent::FACES, true, nullptr, &water_level<&WF::VW, 2>},
    {"ARVN", Extent::CELLS, false, &level<&C::ARV, 2>},
    {"ARLN", Extent::CELLS, false, &level<&C::ARL, 2>},
    {"ARW(NEW)", Extent::CELLS, true, &water_level<&WC::ARW, 2>},
    {"AREVN", Extent::CELLS, false, &level<&C::AREV, 2>},
    {"ARELN", Extent::CELLS, false, &level<&C::AREL, 2>},
    {"AREW(NEW)", Extent::CELLS, true, &water_level<&WC::AREW, 2>},
    {"IBITS", Extent::FACES, false, nullptr, nullptr, nullptr, nullptr, Special::IBITS},
    {"HIV", Extent::CELLS, false, &level<&C::HIV, 1>},
    {"HIL", Extent::CELLS, false, &level<&C::HIL, 1>},
    {"CIFN", Extent::FACE_PAIRS, false, nullptr, &indexed<&F::CIFN>},
    {"RHS", Extent::CELLS, false, &scalar<&C::RHS>},
    {"VVT", Extent::FACES, false, nullptr, &level<&F::VVT, 1>},
    {"VLT", Extent::FACES, false, nullptr, &level<&F::VLT, 1>},
    {"VWT", Extent::FACES, true, nullptr, &water_level<&WF::VWT, 1>},
    {"GAMT", Extent::CELLS, false, &scalar<&C::GAMT>},
    {"ML", Extent::CELLS, false, &scalar<&C::ML>},
    {"MLO", Extent::CELLS, false, &scalar<&C::MLO>},
    {"VMN", Extent::FACES, false, nullptr, &level<&F::VM, 2>},
};

// ---- Table records -----------------------------------------------------------------------

template <auto M>
XY_TABLE& tab(CPTEL_T& c) {
  // Names a table area of the component record itself; wtab below reaches the water record through
  // PHASE3.
  return c.*M;
}
template <auto M>
XY_TABLE& wtab(CPTEL_T& c) {
  return c.PHASE3.get()->*M;
}
using E = CPTEL_T;
using WE = CPTEL_PHASE3_T;

// Here `option` is the integer word number of the row count: 28 resolves in integer_word to
// NVLOTB, 27 to NVLCTB and 29 to NVRFTB.
constexpr TableRecord VALVE_TABLES[] = {
    {"VLOTB", &tab<&E::VLOTB>, 28},
    {"VLCTB", &tab<&E::VLCTB>, 27},
    {"VRFTB", &tab<&E::VRFTB>, 29},
};
// ALP and OILALP both need table option 3 or more; OILALP also needs a three-phase run.
constexpr TableRecord BREAK_TABLES[] = {
    {"PABS", &tab<&E::BTAB2>, 1},
    {"TABS", &tab<&E::BTAB3>, 2},
    {"ALP", &tab<&E::BTAB1>, 3},
    {"OILALP", &wtab<&WE::WTAB2>, 3, true},
};
// VMTBABS has option 0 and so goes with any FILL that has tables; option 1 entries need a type
// divisible by 3, which fill_has_full_set tests.
constexpr TableRecord FILL_TABLES[] = {
    {"VMTBABS", &tab<&E::BTAB5>, 0},
    {"VVTBABS", &tab<&E::BTAB6>, 1},
    {"VWTBABS", &wtab<&WE::WTAB1>, 1, true},
    {"TLTBABS", &tab<&E::BTAB3>, 1},
    {"TVTBABS", &tab<&E::BTAB4>, 1},
    {"TWTBABS", &wtab<&WE::WTAB4>, 1, true},
    {"ALPTB", &tab<&E::BTAB1>, 1},
    {"OILALPTB", &wtab<&WE::WTAB2>, 1, true},
    {"PTBABS", &tab<&E::BTAB2>, 1},
};

}  // namespace

// Views over the static arrays above, so they stay valid for the whole run.
std::span<const PipeRecord> pipe_records() noexcept { return PIPE_RECORDS; }
std::span<const TableRecord> valve_tables() noexcept { return VALVE_TABLES; }
std::span<const TableRecord> break_tables() noexcept { return BREAK_TABLES; }
std::span<const TableRecord> fill_tables() noexcept { return FILL_TABLES; }

// Numbers outside 1 to 31 fall to the default branch, which asserts that the number is
// INTEGER_WORDS and returns IOPT32.
int32_t& integer_word(CPTEL_T& c, int32_t w) noexcept {
  switch (w) {
    case 1: return c.ITABOP;
    case 2: return c.IFSIG;
    case 3: return c.IFTYPE;
    case 4: return c.IOPT4;
    case 5: return c.IENDT(1);
    case 6: return c.IENDT(2);
    case 7: return c.IENDT(3);
    case 8: return c.IENDP(1);
    case 9: return c.IENDP(2);
    case 10: return c.IOPT10;
    case 11: return c.IVSIG;
    case 12: return c.IOPT12;
    case 13: return c.ICSIDE;
    case 14: return c.JCOL(1);
    case 15: return c.JCOL(2);
    case 16: return c.JCOL(3);
    case 17: return c.JUNL;
    case 18: return c.JUNR;
    case 19: return c.JUNS;
    case 20: return c.ITABIX;
    case 21: return c.NBTAB;
    case 22: return c.ISIDE;
    case 23: return c.IOPT23;
    case 24: return c.NCELL;
    case 25: return c.NFTAB;
    case 26: return c.NWALL;
    case 27: return c.NVLCTB;
    case 28: return c.NVLOTB;
    case 29: return c.NVRFTB;
    case 30: return c.NUMCMP;
    case 31: return c.NCELLA;
    default: assert(w == INTEGER_WORDS); return c.IOPT32;
  }
}

// Word w up to 30 is CREAL(w), and above that CFLUX(w - 30); for example, real word 33 is
// CFLUX(3).
double& real_word(CPTEL_T& c, int32_t w) noexcept {
  assert(1 <= w && w <= REAL_WORDS);
  return w <= 30 ? c.CREAL(w) : c.CFLUX(w - 30);
}

// The strict bounds accept every value that truncates toward zero into the INTEGER(4) range:
// -2147483648.9 passes and 2147483648.0 fails. A NaN fails both comparisons and so is rejected.
bool fits_integer(double word) noexcept { return word > -2147483649.0 && word < 2147483648.0; }

bool PACK_CMFTAB(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction) noexcept {
  // CMFTAB has no water words, so the three-phase flag is fixed at false.
  return pack_words(CMFTAB_TABLE, comp, buffer, direction, false);
}

bool PACK_CMVTAB(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction, bool three_phase) noexcept {
  return pack_words(CMVTAB_TABLE, comp, buffer, direction, three_phase);
}

// Same outcome rule as pack_words: false only when a restored friction flag was out of range.
bool PACK_BOUNDARY(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction, bool three_phase) noexcept {
  bool fit = true;
  for (const FieldEntry& e : BOUNDARY_TABLE) {
    // The skip comes before the buffer is indexed, so two-phase runs never touch words 108 to 137.
    if (e.water && !three_phase) continue;
    double& word = buffer(e.word);
    if (e.integer != nullptr) {
      // The move comes before `&& fit` for the same reason as in pack_words, so every flag is
      // moved even after a failure.
      fit = move_integer(word, *e.integer(comp), direction) && fit;
      continue;
    }
    // Dumping reads only `from`; `into` and `also` matter only when restoring.
    if (direction == PackDirection::DUMP) {
      word = *e.from(comp);
      continue;
    }
    *(e.into != nullptr ? e.into : e.from)(comp) = word;
    // The second target gets the same value: word 16 sets both ALP(1) and ALPST, and word 22 sets
    // both levels of TV.
    if (e.also != nullptr) *e.also(comp) = word;
  }
  return fit;
}

}  // namespace vtd::dump
