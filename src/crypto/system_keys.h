// The system's built-in passwords and keys. They are settings: each is read from the machine
// settings key "SOFTWARE\Norvale科技发展有限公司\VEQ ESeal for Word\3.0\Keys" (GBK path) and
// falls back to its fixed value when the value is missing or empty, so a site can change them
// without a new build. Every value is ANSI text.
#pragma once

#include <string>

namespace veq::crypto {

// The key path below HKEY_LOCAL_MACHINE, ANSI.
std::string KeysSettingsPath();

std::string SystemKey();           // "SystemKey": the 24-character key of every encrypted text
std::string HashKey();             // "HashKey": the 14-character key of the document digest
std::string ProtectionPassword();  // "ProtectionPassword": document protection password
std::string PrintAccessCode();     // "PrintAccessCode": access code of PrintMe and the companion
std::string PseudoPassword();      // "PseudoPassword": opens a key without PIN checking
std::string ServerAccessCode();    // "ServerAccessCode": identifies us to the seal server
std::string LocalSourcePassword(); // "LocalSourcePassword": password of the local seal source
std::string BatchAccessText();     // "BatchAccessText": stored access text of batch sealing

} // namespace veq::crypto
