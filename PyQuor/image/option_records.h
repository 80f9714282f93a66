// The reserved words of the image file and video option records.
//
// A record hands out its reserved words as a bare `unsigned int *` holder,
// which carries no length; a setter copies a fixed number of words (16 or
// 256) from such a holder. So that a short block is never read past its end,
// the module remembers, for every block it has handed out, how many words it
// holds: a setter copies only from a block it knows to be long enough, and a
// record's block is forgotten before the record is freed.
#pragma once
#include <cstddef>

#include "sdk_all.h"

namespace pyquor {

// Bookkeeping of the handed-out blocks (thread-safe; runs without the
// interpreter lock).
void remember_words(const unsigned int* words, size_t count);
void forget_words(const unsigned int* words);

// Copies `count` words from `src` into `dst` when `src` is a known block of at
// least `count` words. Returns 0, or -1 for an unknown or too short block.
int copy_known_words(unsigned int* dst, size_t count, const unsigned int* src);

// Reading a record's reserved words: the block, remembered with its length.
template <size_t N>
inline unsigned int* share_reserved(unsigned int (&words)[N]) {
    remember_words(words, N);
    return words;
}

// Writing them: `setter` and `decl` name the function and the declared type
// for the argument error; `null_text` is the error for a null holder. Errors
// are set while the interpreter lock is released (set_error_msg takes it).
void reserved_error(bool null_holder, const char* setter, const char* decl);

template <size_t N>
inline void copy_reserved(unsigned int (&dst)[N], const unsigned int* src, const char* setter, const char* decl) {
    if (!src) return reserved_error(true, setter, decl);
    if (copy_known_words(dst, N, src) != 0) reserved_error(false, setter, decl);
}

// Freeing a record: its block is forgotten first, so that a holder left over
// from it is refused from then on.
template <class R>
inline void destroy_record(R* record) {
    forget_words(record->reserved);
    delete record;
}

}  // namespace pyquor
