// memcpy for the images, in place of the C library's byte loop (6 cycles a byte on the Cortex-M4,
// about 1,100 cycles for the navigation filter's 180-byte covariance). When source and destination
// are both word-aligned it moves words, four at a time, then the remaining words and bytes; other
// buffers go byte by byte. Overlapping buffers are undefined for memcpy, as always.
//
// The loops must not be recognised as a copy and turned back into a call of memcpy itself.
#include <stddef.h>
#include <stdint.h>

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void *
memcpy(void *restrict dst, const void *restrict src, size_t n) {
    unsigned char *d = (unsigned char *)dst;
    const unsigned char *s = (const unsigned char *)src;
    if ((((uintptr_t)d | (uintptr_t)s) & 3u) == 0) {
        uint32_t *dw = (uint32_t *)d;
        const uint32_t *sw = (const uint32_t *)s;
        for (; n >= 16; n -= 16) {
            const uint32_t a = sw[0], b = sw[1], c = sw[2], e = sw[3];
            dw[0] = a;
            dw[1] = b;
            dw[2] = c;
            dw[3] = e;
            dw += 4;
            sw += 4;
        }
        for (; n >= 4; n -= 4) {
            *dw++ = *sw++;
        }
        d = (unsigned char *)dw;
        s = (const unsigned char *)sw;
    }
    while (n--) {
        *d++ = *s++;
    }
    return dst;
}
