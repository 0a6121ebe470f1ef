/* Property-model handler library libGatrix.so: the 39 procedures the engine resolves by
 * name, with C linkage, usable from C.
 *
 * Conventions: every argument by pointer; INTEGER int32_t, REAL double, LOGICAL int32_t
 * (0 false); text arguments are blank-padded char buffers without NUL whose lengths follow
 * all other arguments as size_t. Stream ids are 8-byte integers (0: no stream); the engine
 * may keep them in an 8-byte REAL word, bit for bit. Temperatures in K, pressures in Pa,
 * compositions as mole fractions of the fluid's components in the order of its composition
 * file. A status argument gets 0 on success and bit 0 set (the value 1) on failure; the
 * reason is then the handler's error text (GATRIX_mp_GXR_GETERRORMESSAGE).
 *
 * The fluid of a network is defined by GATRIX_mp_GXR_INITFROMPDFFILE (network id 0: the
 * fluid of every network that has none of its own), normally by the host before the engine
 * sets the handler up. */
#ifndef VTD_GATRIX_H
#define VTD_GATRIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define GXR_API __attribute__((visibility("default")))
#else
#define GXR_API
#endif

/* The record of one phase of a stream, read by the engine field by field. All values SI
 * and per kilogram. The REAL(8) fields the engine reads sit at fixed byte offsets. */
typedef struct GxrPhaseRecord {
  double density;              /* +0   [kg/m3] */
  double internal_energy;      /* +8   [J/kg] */
  double enthalpy;             /* +16  [J/kg] */
  double entropy;              /* +24  [J/(kg K)], 0 unless entropy calculation is on */
  double molar_mass;           /* +32  [kg/kmol] */
  double heat_capacity;        /* +40  cp [J/(kg K)] */
  double heat_capacity_v;      /* +48  cv [J/(kg K)] */
  double z_factor;             /* +56  compressibility factor [-] */
  double amount;               /* +64  phase amount: mole fraction of the stream [-] */
  double surface_tension;      /* +72  gas-oil (gas-water for water) tension [N/m] */
  double viscosity;            /* +80  [Pa s] */
  double thermal_conductivity; /* +88  [W/(m K)] */
  double molar_density;        /* +96  [kmol/m3] */
  double ddensity_dp;          /* +104 (d density/dP)_T [kg/(m3 Pa)] */
  double ddensity_dt;          /* +112 (d density/dT)_P [kg/(m3 K)] */
  double du_dp;                /* +120 (du/dP)_T [J/(kg Pa)] */
  double du_dt;                /* +128 (du/dT)_P [J/(kg K)] */
  int32_t phase_type;          /* +136 2 gas, 3 oil, 4 water */
  int32_t reserved;            /* +140 */
} GxrPhaseRecord;

/* Set up for a network (its id as the host numbers it). */
GXR_API void GATRIX_mp_GXR_CONSTRUCTOR(const int32_t* network_id);
/* Releases every stream. */
GXR_API void GATRIX_mp_GXR_DESTRUCTOR(void);

/* Control criteria: the host's criterion value, a relative tolerance and a mode. They are
 * kept and reported; every evaluation is made at the exact state asked for. */
GXR_API void GATRIX_mp_GXR_GETTEMPERATURECONTROLCRITERIA(double* criterion, double* tolerance, int32_t* mode,
                                                         int32_t* status);
GXR_API void GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA(const double* criterion, const double* tolerance,
                                                         const int32_t* mode, int32_t* status);
GXR_API void GATRIX_mp_GXR_GETPRESSURECONTROLCRITERIA(double* criterion, double* tolerance, int32_t* mode,
                                                      int32_t* status);
GXR_API void GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA(const double* criterion, const double* tolerance,
                                                      const int32_t* mode, int32_t* status);
GXR_API void GATRIX_mp_GXR_GETCOMPOSITIONCONTROLCRITERIA(double* criterion, double* tolerance, int32_t* mode,
                                                         int32_t* status);
GXR_API void GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA(const double* criterion, const double* tolerance,
                                                         const int32_t* mode, int32_t* status);

/* Number of chemical components of the arrays the caller passes (must equal the fluid's). */
GXR_API void GATRIX_mp_GXR_GETNUMBEROFCOMPONENTS(int32_t* n, int32_t* status);
GXR_API void GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(const int32_t* n, int32_t* status);
/* Entropy calculation on (non-zero) or off (0, the default). */
GXR_API void GATRIX_mp_GXR_GETENTROPYCALCULATION(int32_t* on, int32_t* status);
GXR_API void GATRIX_mp_GXR_SETENTROPYCALCULATION(const int32_t* on, int32_t* status);
/* Phases calculated: 2 or 3 gas and oil (water, if any, an ordinary component), 4 gas, oil
 * and free water. Default 3. */
GXR_API void GATRIX_mp_GXR_GETCALCULATEDPHASES(int32_t* code, int32_t* status);
GXR_API void GATRIX_mp_GXR_SETCALCULATEDPHASES(const int32_t* code, int32_t* status);
/* Phase-amount tolerance: a phase whose amount is at most this is taken as vanishing. */
GXR_API void GATRIX_mp_GXR_GETCALCULATIONTOLERANCE(double* tolerance);
GXR_API void GATRIX_mp_GXR_SETCALCULATIONTOLERANCE(const double* tolerance, int32_t* status);
/* Whether the second liquid is water (default true). */
GXR_API void GATRIX_mp_GXR_GETISLIQUID2WATER(int32_t* flag, int32_t* status);
GXR_API void GATRIX_mp_GXR_SETISLIQUID2WATER(const int32_t* flag, int32_t* status);

/* The last error text, blank-padded to text_len (255 in the engine). */
GXR_API void GATRIX_mp_GXR_GETERRORMESSAGE(char* text, size_t text_len);
GXR_API void GATRIX_mp_GXR_RESETERRORMESSAGE(void);

/* A new stream (reference count 1) of overall mole fractions z flashed at T, P. */
GXR_API void GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(const double* T, const double* P,
                                                                    const double* z, int64_t* stream,
                                                                    const int32_t* network_id, int32_t* status);
/* A new stream from given phases: gas, oil and water compositions and their amounts
 * (amounts[3]; a phase with amount <= 0 is left out). */
GXR_API void GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION(
    const double* T, const double* P, const double* gas, const double* oil, const double* water,
    const double* amounts, int64_t* stream, const int32_t* network_id, int32_t* status);

/* Properties of phase `type` of a stream re-evaluated at T, P and the phase composition x.
 * Property sets 1 to 6 are accepted. Set 6 (densities, internal energies and their
 * derivatives) leaves the viscosity, thermal conductivity and surface tension of the record
 * as the last evaluation that gave them; every other set fills the whole record. The
 * entropy is 0 unless entropy calculation is on. The stream's own record is updated and,
 * when record is another address, copied there. */
GXR_API void GATRIX_mp_GXR_GETPHASEPROPERTIES(const double* T, const double* P, const double* x,
                                              const int64_t* stream, const int32_t* type, const int32_t* set,
                                              int32_t* status, GxrPhaseRecord* record);
GXR_API void GATRIX_mp_GXR_GETPHASETHERMALPROPERTIES(const double* T, const double* P, const double* x,
                                                     const int64_t* stream, const int32_t* type,
                                                     int32_t* status, GxrPhaseRecord* record);
GXR_API void GATRIX_mp_GXR_GETPHASEDERIVATIVEPROPERTIES(const double* T, const double* P, const double* x,
                                                        const int64_t* stream, const int32_t* type,
                                                        int32_t* status, GxrPhaseRecord* record);
GXR_API void GATRIX_mp_GXR_GETPHASETRANSPORTPROPERTIES(const double* T, const double* P, const double* x,
                                                       const int64_t* stream, const int32_t* type,
                                                       int32_t* status, GxrPhaseRecord* record);

/* Stream life: remove at once; increase or decrease the reference count (the stream is
 * released when it reaches 0). The LOGICAL result is true when the stream existed. */
GXR_API void GATRIX_mp_GXR_REMOVESTREAMQMXBYID(const int64_t* stream, int32_t* status);
GXR_API int32_t GATRIX_mp_GXR_INCREASEREFCOUNT(const int64_t* stream);
GXR_API int32_t GATRIX_mp_GXR_DECREASEREFCOUNT(const int64_t* stream);

/* K-factors K_i = y_i / x_i between phase types type_a and type_b (2 gas, 3 oil, 4 water)
 * of the stream's feed at T, P, as the ratio of the fugacity coefficients at the
 * equilibrium phase compositions (option 1, the only one). flag: 1 when the feed splits
 * into both phases at T, P, else 0 (the incipient phase is used). The K-factors are
 * written to k_out (n values) and to column 1 of k (n x 2, column-major); column 2 holds
 * the reverse ratios 1 / K_i. */
GXR_API void GATRIX_mp_GXR_GETKFACTORS(const double* T, const double* P, const int64_t* stream,
                                       const int32_t* type_a, const int32_t* type_b, const int32_t* option,
                                       int32_t* flag, double* k_out, int32_t* status, double* k);
/* Gas-water K-factors of the stream's feed: y_i / w_i for water, 0 for the components that
 * do not dissolve in the free water phase. */
GXR_API void GATRIX_mp_GXR_GETKFACTORWITHWATER(const double* T, const double* P, const int64_t* stream,
                                               int32_t* status, double* k);
/* Phase mole fractions b[0] gas, b[1] oil, b[2] water of z flashed at T, P with the fluid
 * of the stream's network. */
GXR_API void GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(const double* T, const double* P, const int32_t* n,
                                                      const double* z, const int64_t* stream, int32_t* status,
                                                      double* b);
/* Defines the fluid of a network from a composition file ("NAME FRACTION" lines). */
GXR_API void GATRIX_mp_GXR_INITFROMPDFFILE(const int32_t* network_id, const char* path, int32_t* status,
                                           size_t path_len);
/* Number of phases of a stream (0 for an unknown stream). */
GXR_API int32_t GATRIX_mp_GXR_GETNUMBEROFPHASES(const int64_t* stream);
/* Adds (or replaces) phase `type` of composition x and the given amount, evaluated at T, P. */
GXR_API void GATRIX_mp_GXR_SETNEWPHASETYPE(const int32_t* type, const int32_t* n, const double* T,
                                           const double* P, const double* x, const double* amount,
                                           const int64_t* stream, int32_t* status);
/* Type of the stream's first phase (gas before oil before water); 0 when it has none. */
GXR_API int32_t GATRIX_mp_GXR_GETPHASETYPE(const int64_t* stream);
/* The stream's record of phase `type` in *record and as the result; null when none. */
GXR_API GxrPhaseRecord* GATRIX_mp_GXR_GETSPECIFIEDPHASE(const int32_t* type, GxrPhaseRecord** record,
                                                        const int64_t* stream);
/* Re-evaluates the stream's phase `type` at T, P and composition x, in its own record. */
GXR_API void GATRIX_mp_GXR_CHECKQMXVARIABLES(const double* T, const double* P, const int32_t* n, const double* x,
                                             const int64_t* stream, const int32_t* type, int32_t* status);
/* Number of live streams. */
GXR_API int32_t GATRIX_mp_GXR_GETLISTLENGTH(void);

#ifdef __cplusplus
}
#endif

#endif
