// The MWKey device library's own additions: the personalisation exports an issuer uses to
// make a key (the seal system never calls them; it only reads keys), the error codes every
// export returns, and the parameters beyond those the system reads.
//
// Devices. Device N is the file "$VEQ_HOME/mwkey/device-N.key" (VEQ_HOME from the environment,
// else $XDG_DATA_HOME/veqseal, else ~/.local/share/veqseal); a key is "plugged" while its file
// exists. XC_GetDevState names the present devices as their numbers in rising order, separated
// by ',' ("0,2"); numbers that do not fit the caller's buffer are left off.
//
// PIN. The device keeps a salted PBKDF2-HMAC-SHA256 hash of the PIN, never the PIN. Each wrong
// PIN presented through parameter 10 takes one from a retry counter kept in the device (six to
// start with); a right one fills it again. At 0 the key is locked: parameter 10 then fails even
// with the right PIN until the security officer unlocks it. Private keys in the device are
// encrypted under a data key that only the PIN (or the security officer's PIN) unwraps, so the
// device file alone does not give them away. User files and private keys are reachable only on
// a connection that presented the right PIN; a connection without it lists certificates only.
//
// Every change of a device is made under an exclusive lock on "device-N.lock" and written as a
// new file beside the device, flushed and renamed over it: a device is always whole.
#pragma once

#include "platform/mwkey/xc_api.h"

// Error codes of every export.
#define XC_OK 0
#define XC_ERR_ARGUMENT 1     // a null pointer, a bad length or an unknown parameter
#define XC_ERR_HANDLE 2       // not a handle of this library (or of the wrong kind)
#define XC_ERR_NO_DEVICE 3    // the device file is missing (the key was pulled)
#define XC_ERR_DAMAGED 4      // the device file cannot be read as a device
#define XC_ERR_WRONG_PIN 5    // the retry counter went down by one
#define XC_ERR_LOCKED 6       // the retry counter is at 0
#define XC_ERR_PIN_REQUIRED 7 // the connection has not presented the right PIN
#define XC_ERR_NOT_FOUND 8    // no such container, certificate, private key or user file
#define XC_ERR_BUFFER 9       // the buffer is too small; the length out names the size needed
#define XC_ERR_FULL 10        // the device's capacity would be exceeded
#define XC_ERR_IO 11          // the device file or its lock could not be written or read
#define XC_ERR_EXISTS 12      // the device already exists
#define XC_ERR_CRYPTO 13      // a certificate or key that cannot be used, or a failed signature

// Parameters readable with XC_GetEkeyParam beyond the system's 1, 2, 3, 6 and 7 (a 32-bit word):
#define XC_PARAM_PIN_RETRIES 20 // PIN tries left (0 = locked)
#define XC_PARAM_USED_BYTES 21  // bytes of the capacity in use

// State flags (parameter 6).
#define XC_STATE_BLANK 0x1  // no certificate and no user file yet
#define XC_STATE_OPEN 0x2   // this connection presented the right PIN
#define XC_STATE_MWEKEY 0x4 // always set: the device is an MWKey

// The number of PIN tries a new or unlocked device has.
#define XC_PIN_TRIES 6

extern "C" {

// Makes a blank device. device < 0 takes the lowest free number; *created receives the number.
// key_id null or "" makes a random 16-character id. so_pin null or "": no security officer,
// the key cannot be unlocked once locked. PINs are 4 to 16 bytes. capacity 0: 256 KiB.
int XC_Personalise_CreateDevice(int device, const char* label, const char* key_id, const char* pin,
                                const char* so_pin, int capacity, int* created);

// Removes a device (pulls the key for good). Needs the security officer's PIN when it has one.
int XC_Personalise_DeleteDevice(int device, const char* so_pin);

// On a connection that presented the right PIN: puts a DER certificate into container `index`
// under key_spec 1 or 2, with its private key (PKCS#8 DER) unless private_key is null. index -1
// takes the first container without a certificate under that key spec; *used_index receives the
// index. A certificate already there under that key spec is replaced.
int XC_Personalise_PutCertificate(XC_HANDLE key, int index, int key_spec,
                                  const unsigned char* certificate, int certificate_length,
                                  const unsigned char* private_key, int private_key_length,
                                  int* used_index);

// On a connection that presented the right PIN: writes or replaces user file `file_number`.
int XC_Personalise_WriteUserFile(XC_HANDLE key, int file_number, const unsigned char* data,
                                 int length);
// On a connection that presented the right PIN: removes a user file (XC_ERR_NOT_FOUND if none).
int XC_Personalise_DeleteUserFile(XC_HANDLE key, int file_number);

// With the security officer's PIN: sets a new user PIN and fills the retry counter again.
int XC_Personalise_UnlockPin(int device, const char* so_pin, const char* new_pin);
}
