// Work storage that each thread keeps from call to call.
#pragma once

namespace vtd::properties::handler {

/// The calling thread's object of type T, default-constructed at its first use.
///
/// The handler is a library loaded at run time, where the address of a thread-local object
/// is a call into the dynamic linker. Used directly, such an object has that address formed
/// at every use the compiler cannot prove to be the same, which is every use in a loop with a
/// call in it, and in every function the object is passed to once the compiler has
/// specialised them for it. Reached through this function, which is never inlined, the
/// address is an ordinary reference, formed once per call of the function that asks.
/// Each caller names a type of its own (a struct local to the function or file), so that
/// no two callers share an object.
template <class T>
[[gnu::noinline]] T& thread_storage() {
  thread_local T object;
  return object;
}

}  // namespace vtd::properties::handler
