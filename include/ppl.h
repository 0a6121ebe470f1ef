/* The host's network description library and reference resolver, as the engine calls
 * them. Same calling convention as the engine's own exports: every argument by pointer;
 * text arguments are blank-padded buffers whose length trails the other arguments.
 * INTEGER(4) results are statuses (0 success) unless noted; REAL(8) results are values.
 *
 * Handles (unit operations, chain elements, settings references, summaries) are 8-byte
 * host addresses; an intptr_t* argument named after one is the variable holding it. A
 * chain element holds, at fixed byte offsets, its fluid description (+32), a pointer to
 * its boundary record or null (+96), its geometry (+104), its insulation (+168), the
 * last-of-chain flag (+216, bit 0), the first-of-chain flag (+220, bit 0) and the
 * reference of its settings object (+240); the engine passes the address element + 32,
 * + 104 or + 168 itself, (intptr_t*)(element + 32), as the fluid, geometry or insulation
 * handle. A boundary record holds a pointer to its fluid description (+0), the inlet word
 * (+16, 0 = inlet), the outlet word (+20, 0 = outlet) and its settings reference (+24);
 * the pointer stored at +0, (intptr_t*)*(intptr_t*)record, is the boundary fluid's
 * handle. The first-of-chain flag marks the first element of a unit operation's
 * main chain only; the last-of-chain flag the last element of the main chain and of a
 * side chain.
 *
 * PPLCOUNTEACH counts, in order: pipes, valves, swages, tee junctions, separators,
 * inlet boundaries, outlet boundaries.
 * -32767 marks a value that is not set. */
#ifndef VTD_HOST_PPL_H
#define VTD_HOST_PPL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Byte offsets of the host objects the engine reads directly. */
enum {
  CHM_FLUID = 32,
  CHM_BOUNDARY = 96,
  CHM_GEOMETRY = 104,
  CHM_INSULATION = 168,
  CHM_LAST_FLAG = 216,
  CHM_FIRST_FLAG = 220,
  CHM_MODEL_REF = 240,
  BND_FLUID = 0,
  BND_INLET = 16,
  BND_OUTLET = 20,
  BND_MODEL_REF = 24,
  PPL_ELEMENT_BYTES = 48
};

#define HOST_UNSET_VALUE (-32767.0)

/* ---- pipeline array: on element 1 or element k of the array (48-byte stride) ---- */
int32_t PPLCOUNTUOH(void* array, int32_t* count);
int32_t PPLRETURNUOH(void* element, intptr_t* uoh);
/* Seven counts by kind (see above), and the cell count of each unit operation into
 * ncells[0 .. count-1]. */
int32_t PPLCOUNTEACH(void* array, int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4, int32_t* c5, int32_t* c6,
                     int32_t* c7, int32_t* ncells);
/* CHARACTER(6) network identifier. */
void PPLGETNETWORKID(void* array, char* id, size_t id_len);
int32_t PPLGETNETWORKIDASINTEGER(void* array);
/* 8-byte address of the host's message log (a VTD_MSGLOG, or 0 when there is none). */
int32_t PPLGETADDRESSMESSAGELOG(void* array, intptr_t* address);
/* Address of a host flash procedure, 0 if none. */
int32_t PPLGETADDRESSIPPPFLASH(void* array, intptr_t* address);
int32_t PPLINITFLUID(void* element);
int32_t PPLSETCALLBACKADDRESS(void* element, void* callback1, void* callback2, void* callback3);
int32_t PPLNULLIFYFLUID(void* element);

/* ---- unit operations ---- */
int32_t UOHGETMODEL(intptr_t* uoh, intptr_t* model_ref);
/* CHARACTER(80) type name: "Pipe", "Valve", "Swage", "TJunction", "Separator". */
int32_t UOHTYPEOFUNITOP(intptr_t* uoh, char* name, size_t name_len);
/* CHARACTER(80) name by which the user knows the unit operation, blank-padded. Optional:
 * the engine looks the procedure up weakly, and a host library without it leaves the
 * engine's component descriptions blank. */
int32_t UOHGETNAME(intptr_t* uoh, char* name, size_t name_len) __attribute__((weak));
int32_t UOHRETURNFIRSTCHM(intptr_t* uoh, intptr_t* element);
int32_t UOHRETURNLASTCHM(intptr_t* uoh, intptr_t* element);
int32_t UOHRETURNSIDEFIRSTCHM(intptr_t* uoh, intptr_t* element);
int32_t UOHRETURNSIDELASTCHM(intptr_t* uoh, intptr_t* element);
int32_t UOHSETCOMPONENTS(intptr_t* uoh, int32_t* nc);
int32_t UOHRETURNUNITOP(intptr_t* uoh, intptr_t* summary);
double UOSGETXORIGIN(intptr_t* summary);
double UOSGETYORIGIN(intptr_t* summary);

/* ---- chains, network neighbours, insulation layers ---- */
/* Move an element variable one element along its chain: 0, or -1 at the chain's end. */
int32_t NEXTRIGHTPOINTER(intptr_t* element);
int32_t NEXTLEFTPOINTER(intptr_t* element);
/* The element beyond the unit operation's end; non-zero (neighbour unchanged) when none. */
int32_t RIGHTNETWORKELEMENT(intptr_t* element, intptr_t* neighbour);
int32_t LEFTNETWORKELEMENT(intptr_t* element, intptr_t* neighbour);
/* Layer count (a count, not a status). */
int32_t GETNUMBEROFINSULATIONLAYERS(intptr_t* element);
int32_t SETNUMBEROFINSULATIONLAYERS(intptr_t* element, int32_t* n);
int32_t CHMGETINSULATIONTHICKNESS(intptr_t* element, int32_t* layer, double* value);
int32_t CHMGETINSULATIONDENSITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMGETINSULATIONCONDUCTIVITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMGETINSULATIONHEATCAPACITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMSETINSULATIONTHICKNESS(intptr_t* element, int32_t* layer, double* value);
int32_t CHMSETINSULATIONDENSITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMSETINSULATIONCONDUCTIVITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMSETINSULATIONHEATCAPACITY(intptr_t* element, int32_t* layer, double* value);
int32_t CHMGETEXTERNALTEMPERATURE(intptr_t* element, double* value);
int32_t CHMGETEXTERNALHTCOEFFICIENT(intptr_t* element, double* value);

/* ---- geometry (handle: element + 104) ---- */
double GEOGETDIAMETER(intptr_t* geo, int32_t* zero, int32_t* status);
double GEOGETROUGHNESS(intptr_t* geo);
double GEOGETSIN(intptr_t* geo);
int32_t GEOGETCELLLENGTH(intptr_t* geo, double* length);
void GEOSETCONSTANTDIAMETER(intptr_t* geo, double* diameter, int32_t* status);

/* ---- insulation (handle: element + 168); layers from 1 ---- */
double INSGETINTERNALTEMPERATURE(intptr_t* ins, int32_t* layer);
double INSGETEXTERNALTEMPERATURE(intptr_t* ins, int32_t* layer);
int32_t INSSETINTERNALTEMPERATURE(intptr_t* ins, int32_t* layer, double* value);
int32_t INSSETEXTERNALTEMPERATURE(intptr_t* ins, int32_t* layer, double* value);

/* ---- fluid descriptions (handle: element + 32, or a boundary's fluid); phase 1 gas,
 *      2 oil, 3 water; k = 1..nc ---- */
double FLDGETPRESSURE(intptr_t* fluid, int32_t* phase);
double FLDGETTEMPERATURE(intptr_t* fluid, int32_t* phase);
double FLDGETDENSITY(intptr_t* fluid, int32_t* phase);
double FLDGETHOLDUP(intptr_t* fluid, int32_t* phase);
double FLDGETVELOCITY(intptr_t* fluid, int32_t* phase);
double FLDGETMASSFLUX(intptr_t* fluid, int32_t* phase);
double FLDGETCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k);
double FLDGETSTREAMCONCS(intptr_t* fluid, int32_t* k);
double FLDGETFILLMASSFLOWRATE(intptr_t* fluid);
int32_t FLDSETPRESSURE(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETTEMPERATURE(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETDENSITY(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETHOLDUP(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETVELOCITY(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETDFDP(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETEQMASSFRACTION(intptr_t* fluid, int32_t* phase, double* value);
int32_t FLDSETFLOWREGIME(intptr_t* fluid, int32_t* code);
int32_t FLDSETCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k, double* value);
int32_t FLDSETMASSCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k, double* value);
int32_t FLDSETSTREAMCONCS(intptr_t* fluid, int32_t* k, double* value);
int32_t FLDSETSTREAMMASSCONCS(intptr_t* fluid, int32_t* k, double* value);
int32_t INITFLUIDCONCS(intptr_t* fluid, int32_t* nc);
int32_t INITFLUIDMASSCONCS(intptr_t* fluid, int32_t* nc);

/* ---- reference resolver ---- */
/* Receives the address of the designated object and stores it in *object; returns 0. */
typedef int32_t (*REF_CALLBACK_T)(intptr_t* address, intptr_t* object);
/* Resolves a settings reference by calling *callback with the object's address; the
 * callback's result, or non-zero when the reference designates nothing. */
int32_t refsolver(intptr_t* reference, intptr_t* object, REF_CALLBACK_T* callback);

#ifdef __cplusplus
}
#endif

#endif
