// qsort as a stable merge sort, in place of the C library's for the
// importer. libimagequant sorts palette entries whose keys can tie; the
// desktop's C library (glibc) sorts with a stable merge sort, emscripten's
// (musl) with smoothsort, which orders ties otherwise and so gives another
// palette. A stable sort puts ties in one order only: glibc's.
#include <stdlib.h>
#include <string.h>

typedef int (*compare_fn)(const void*, const void*);

static void merge_sort(char* base, char* temp, size_t count, size_t size, compare_fn compare) {
    if (count < 2) return;
    const size_t half = count / 2;
    merge_sort(base, temp, half, size, compare);
    merge_sort(base + half * size, temp, count - half, size, compare);
    // Merged into temp, the left run first on ties, then copied back.
    const char* left = base;
    const char* left_end = base + half * size;
    const char* right = left_end;
    const char* right_end = base + count * size;
    char* out = temp;
    while (left < left_end && right < right_end) {
        if (compare(left, right) <= 0) {
            memcpy(out, left, size);
            left += size;
        } else {
            memcpy(out, right, size);
            right += size;
        }
        out += size;
    }
    memcpy(out, left, (size_t)(left_end - left));
    out += left_end - left;
    memcpy(out, right, (size_t)(right_end - right));
    memcpy(base, temp, count * size);
}

void qsort(void* base, size_t count, size_t size, compare_fn compare) {
    if (count < 2 || size == 0) return;
    char* temp = malloc(count * size);
    if (temp == NULL) abort();  // the importer's memory is gone: nothing sensible is left to do
    merge_sort(base, temp, count, size, compare);
    free(temp);
}
