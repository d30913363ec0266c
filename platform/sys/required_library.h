// An outside library the system cannot run without, opened at its first use rather than linked:
// its functions are bound by name into a table, and where it or one of them is missing the
// process says so and stops, as the dynamic loader stops a program whose library is missing.
#pragma once

namespace veq::platform {

// Opens the library by its file name, its symbols kept to itself; never closed.
void* OpenRequiredLibrary(const char* file_name);
// The address of `name` in `library`.
void* RequiredSymbol(void* library, const char* name);

// Binds `*pointer` (a function or variable pointer) to `name` in `library`.
template <typename Pointer> void BindRequired(void* library, Pointer* pointer, const char* name) {
  *pointer = reinterpret_cast<Pointer>(RequiredSymbol(library, name));
}

} // namespace veq::platform
