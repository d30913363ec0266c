// The crypto library: the four operations the seal control imports from it. It is a module of
// its own (libveqendecrypt.so) that the control loads at run time and resolves by name.
//
// Every text it makes is Base64 (standard alphabet, '=' padding, no line breaks) of the
// 16-byte AES-SIV tag followed by the ciphertext, under the SHA-256 of the key text. The cipher
// is deterministic, so the same key and input always give the same text (stored texts are
// compared byte for byte), and authenticated, so a wrong key or a damaged text always fails.
//
// Buffers: on entry *output_len, when greater than 0, is the capacity of `output` in bytes and
// the call fails without writing past it when the result plus a terminating NUL would not fit.
// When it is 0 the buffer is taken to be as large as the callers allocate: max(2 x input_len,
// 516) bytes for EncryptToText, input_len bytes for DecryptText. The result is always followed
// by a NUL inside the buffer; *output_len receives its length without that NUL.
//
// Paths are native paths (UTF-8 on this system).
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define VEQ_ENDECRYPT_EXPORT __attribute__((visibility("default")))
#else
#define VEQ_ENDECRYPT_EXPORT
#endif

// Result codes.
#define VEQ_ENDECRYPT_OK 0
#define VEQ_ENDECRYPT_BAD_ARGUMENT 1 // a NULL pointer or a negative length
#define VEQ_ENDECRYPT_BUFFER_TOO_SMALL 2
#define VEQ_ENDECRYPT_CANNOT_DECRYPT 3 // not our text, damaged, or another key
#define VEQ_ENDECRYPT_FILE_ERROR 4     // a file could not be read or written
#define VEQ_ENDECRYPT_INTERNAL_ERROR 5

// The length of the HashFile text (without its NUL) and the buffer the callers give.
#define VEQ_ENDECRYPT_HASH_TEXT_LENGTH 44
#define VEQ_ENDECRYPT_HASH_BUFFER_SIZE 48

#ifdef __cplusplus
extern "C" {
#endif

VEQ_ENDECRYPT_EXPORT int16_t EncryptToText(const char* key, int32_t key_len,
                                           const unsigned char* input, int32_t input_len,
                                           char* output, int32_t* output_len);

VEQ_ENDECRYPT_EXPORT int16_t DecryptText(const char* key, int32_t key_len, const char* input,
                                         int32_t input_len, unsigned char* output,
                                         int32_t* output_len);

// Reads a file holding an EncryptToText text (an encrypted seal file) and writes the plain
// bytes to dest_path, atomically: the destination is either untouched or complete.
VEQ_ENDECRYPT_EXPORT int16_t DecryptFile(const char* key, int32_t key_len, const char* source_path,
                                         const char* dest_path);

// Base64 of HMAC-SHA-256 of the file's content under the NUL-terminated hash key: 44
// characters and a NUL written into the 48-byte buffer `output`.
VEQ_ENDECRYPT_EXPORT int16_t HashFile(const char* hash_key, const char* path, char* output);

#ifdef __cplusplus
}
#endif
