// The system's own texts that are not string table entries: the certificate store's and the
// signing routines' messages, the binding items, the registry's company key and the stage
// texts of the traces. Written here once in UTF-8; Text() serves one as ANSI (GBK), the form in
// which the system stores and shows it. The electronic keys' and the seal server clients'
// texts live beside this file in key_texts.h and server_texts.h.
#pragma once

#include <string>

namespace veq::resources {

// The text as ANSI (GBK).
std::string Text(const char* utf8);

namespace texts {

// The certificate store.
inline constexpr const char* kStoreOpenFailed = "打开证书库错误！";
inline constexpr const char* kNeedCertificateName = "必须指定证书名称！";
inline constexpr const char* kOpenStoreFirst = "请先打开证书库！";
inline constexpr const char* kCertificateMissing = "指定的证书不存在！";
inline constexpr const char* kFileOpenFailed = "打开文件错误";
inline constexpr const char* kCannotDecryptData = "无法解密数据！";
inline constexpr const char* kDecryptDataFailed = "解密数据失败";

// Signing with a certificate.
inline constexpr const char* kPassRecordMarker = "Norvale电子签章系统 - Kelvadorin - 2004";
inline constexpr const char* kNoCertificateGiven = "没有指定证书！";
inline constexpr const char* kCertificateNotValid = "证书还未生效或已过期！";
inline constexpr const char* kEmptySignText = "需要加密签名的字串不能为空值！";
inline constexpr const char* kNeedOutputPath = "必须指定保存的文件及路径！";
inline constexpr const char* kSignerMissing = "没有找到指定的证书";
inline constexpr const char* kNoPrivateKey = "指定的证书不包含密钥，无法加密签名数据！";
inline constexpr const char* kSigningFailed = "用证书密钥签名时产生了错误！";
inline constexpr const char* kSelectCertificateFirst = "请先指定证书Context！";
inline constexpr const char* kWriteFileFailed = "写文件错误！";

// The items of a binding scope.
inline constexpr const char* kSectionItemPrefix = "文件节 ";
inline constexpr const char* kHeaderItem = "页眉 ";
inline constexpr const char* kFooterItem = "页脚 ";

// The maker's registry key, below the hive's SOFTWARE key.
inline constexpr const char* kCompanyKey = "SOFTWARE\\Norvale科技发展有限公司";

// The progress window's text until it is first shown.
inline constexpr const char* kProgressInitial = "进度 ...";

// Stage texts of the traces.
inline constexpr const char* kTraceDeviceMode = "取当前设备模式!";
inline constexpr const char* kTraceWorkMode = "取当前工作模式!";

} // namespace texts

} // namespace veq::resources
