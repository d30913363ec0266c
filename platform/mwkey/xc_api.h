// The MWKey device library's exported functions, as the seal system calls them by name.
#pragma once
#include <cstdint>
extern "C" {
typedef std::uint32_t XC_HANDLE; // 0 = none
// Every function returns 0 on success and a non-zero error code otherwise.
int XC_GetDevState(char* devices,
                   int length); // NUL-terminated text naming the present devices ("" = none)
int XC_ConnectEkey(int device, XC_HANDLE* key);
int XC_DisconnectEkey(XC_HANDLE key);
int XC_SetEkeyParam(XC_HANDLE key, int id, const unsigned char* data, int length, int flags);
int XC_GetEkeyParam(XC_HANDLE key, int id, unsigned char* data, int* length, int flags);
int XC_SetCurContainer(XC_HANDLE key, int index, XC_HANDLE* container);
int XC_ReadCert(XC_HANDLE container, unsigned char* data, int* length, int key_spec);
int XC_CreateUserFile(XC_HANDLE key, int file_number, int a, int b, XC_HANDLE* file);
int XC_ReadUserFile(XC_HANDLE file, unsigned char* data, int* length); // data null: size only
// Ours (beyond the vendor's set): an RSA PKCS#1 v1.5 signature over the given DigestInfo
// bytes with the private key of the container's certificate under key_spec; only after a
// correct PIN (parameter 10), never after the pseudo-password or with no key in the container.
int XC_SignHash(XC_HANDLE container, int key_spec, const unsigned char* digest_info, int length,
                unsigned char* signature, int* signature_length);
}
