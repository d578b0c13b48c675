// C++ allocation functions over picolibc's malloc, replacing libstdc++'s. Its nothrow forms wrap
// the throwing ones in a try block, which drags the whole exception machinery (unwinder,
// personality routine, abort -> raise -> kill) into images built without exceptions. Here a
// failed nothrow allocation simply returns null, and a failed plain one ends the run through
// abort (exit hook code 134): with exceptions off there is nothing else it may do.
#include <stdlib.h>

#include <new>

namespace {

void *allocate(size_t size) { return malloc(size == 0 ? 1 : size); }

void *allocateOrAbort(size_t size) {
    void *p = allocate(size);
    if (p == nullptr) abort();
    return p;
}

} // namespace

void *operator new(size_t size) { return allocateOrAbort(size); }
void *operator new[](size_t size) { return allocateOrAbort(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size); }

void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
