// The texts of the electronic keys and of the seal data on a key, as the user reads them in
// message boxes. Written here once in UTF-8; KeyText() serves them as ANSI (GBK). The providers'
// texts carry the provider's name and a full-width colon; the ones that name a platform error
// end in the code's format "错误号=0x%08X。".
#pragma once

#include <string>

namespace veq::resources::keytext {

// Either provider, and the automatic mode.
inline constexpr const char* kNoKey =
    "访问电子钥匙错误。请确认是否插入了电子钥匙，是否输入了正确的密码！";

// MWKey.
inline constexpr const char* kMwWrongPassword = "MWKey：密码错误！";
inline constexpr const char* kMwCannotAccess = "MWKey：无法访问电子钥匙！";
inline constexpr const char* kMwNotFound = "MWKey：没有找到电子钥匙！";
inline constexpr const char* kMwPinRefused = "MWKey：访问电子钥匙密码错误！";
inline constexpr const char* kMwNotOpen = "MWKey：请先打开电子钥匙！";
inline constexpr const char* kMwContainers = "MWKey：获取电子钥匙容器错误！";
inline constexpr const char* kMwNoCertPrefix = "MWKey：电子钥匙中没有";
inline constexpr const char* kMwFileAccess = "MWKey：访问电子钥匙文件失败！";
inline constexpr const char* kMwFileRead = "MWKey：读取电子钥匙文件失败！";
inline constexpr const char* kMwMemory = "MWKey：分配内存错误！";
inline constexpr const char* kMwDecrypt = "MWKey：解密数据失败！";
inline constexpr const char* kMwWriteFile = "MWKey：写文件失败！";

// ePassKey (PKCS#11).
inline constexpr const char* kEpRequestData = "ePassKey：请求数据失败！ 错误号=0x%08X。";
inline constexpr const char* kEpConnect = "ePassKey：请求建立连接失败！";
inline constexpr const char* kEpConnectCode = "ePassKey：请求建立连接失败！ 错误号=0x%08X。";
inline constexpr const char* kEpMemory = "ePassKey：分配所需的内存失败！";
inline constexpr const char* kEpPinRefused = "ePassKey：访问电子钥匙密码错误！";
inline constexpr const char* kEpTokenInfo = "ePassKey：获取电子钥匙信息失败！";
inline constexpr const char* kEpWrongPassword = "ePassKey：密码错误！";
inline constexpr const char* kEpNotOpen = "ePassKey：请先打开电子钥匙！";
inline constexpr const char* kEpNoCertPrefix = "ePassKey：电子钥匙中没有";
inline constexpr const char* kEpFileAccess = "ePassKey：访问电子钥匙文件失败！错误号=0x%08X。";
inline constexpr const char* kEpFileRead = "ePassKey：读电子钥匙文件失败！错误号=0x%08X。";
inline constexpr const char* kEpNoFile = "ePassKey：指定的文件不存在！";
inline constexpr const char* kEpDecrypt = "ePassKey：解密数据失败！";
inline constexpr const char* kEpWriteFile = "ePassKey：写文件失败！";

// After "电子钥匙中没有" + name.
inline constexpr const char* kNoCertSuffix = "的证书！";

// Seal data on a key.
inline constexpr const char* kOpenKeyFirst = "请先打开电子钥匙！";
inline constexpr const char* kNotInitialised = "该电子钥匙没有进行签章初始化！";
inline constexpr const char* kForeignData = "该电子钥匙中的签章数据是非法数据！";
inline constexpr const char* kNoSealData = "该电子钥匙中没有签章数据！";
inline constexpr const char* kUserRefused = " 不能使用本电子钥匙签章！";
inline constexpr const char* kUserRefusedNoUsers = "不能使用本电子钥匙签章！";
inline constexpr const char* kExpired =
    "该电子钥匙中的电子签章数据已超过使用期限，请和供应商联系！";
inline constexpr const char* kSignedText = "Norvale科技发展有限公司 电子签章系统";
inline constexpr const char* kFirstSeal = "第一个印章";
inline constexpr const char* kSecondSeal = "第二个印章";
inline constexpr const char* kThirdSeal = "第三个印章";

// The seal choice dialog (template 211).
inline constexpr const char* kChooseSealCaption = "请选择一个印章";
inline constexpr const char* kChooseSealPrompt = "您有加盖下列印章的权限，请您选择一个印章：";
inline constexpr const char* kOk = "确定";
inline constexpr const char* kCancel = "取消";

} // namespace veq::resources::keytext

namespace veq::resources {

// A key text as ANSI (GBK).
std::string KeyText(const char* utf8);
// A text with one "%08X" error code filled in, as ANSI.
std::string KeyTextWithCode(const char* utf8_format, unsigned long code);

} // namespace veq::resources
