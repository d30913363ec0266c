// Where the system finds the libraries of its electronic keys. Both are machine settings of
// the product key "SOFTWARE\Norvale科技发展有限公司\VEQ ESeal for Word\3.0" (GBK path), so a
// site points the system at its own token module without a new build.
#pragma once

#include <string>

namespace veq::crypto {

// The product key below HKEY_LOCAL_MACHINE, ANSI.
std::string ProductSettingsPath();

// "MWKeyModule": the MWKey device library's module name, default "xcsp_eclib.dll"; the
// platform's module functions turn a name into its file (a path stays a path).
std::string MwkeyModuleName();
// The MWKey library's file, from MwkeyModuleName().
std::string MwkeyModulePath();

// "PKCS11Module": the path of the ePassKey provider's PKCS#11 module. Default: SoftHSM2's
// module where it is installed. Any conforming module (OpenSC's for a smart card) works.
std::string Pkcs11ModulePath();

} // namespace veq::crypto
