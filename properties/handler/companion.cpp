// A companion library of the property-model handler. The engine loads the four companions
// before the handler and releases them after it, but calls nothing in them; each exports
// one procedure naming itself, so that a loaded library can be told apart in tests.
#define GXR_STR2(x) #x
#define GXR_STR(x) GXR_STR2(x)
#define GXR_CAT2(a, b) a##b
#define GXR_CAT(a, b) GXR_CAT2(a, b)

#ifndef GXR_COMPANION
#error "GXR_COMPANION must name the library"
#endif

extern "C" __attribute__((visibility("default"))) const char* GXR_CAT(GXR_COMPANION, _LIBRARY_NAME)(void) {
  return GXR_STR(GXR_COMPANION);
}
