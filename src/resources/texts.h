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

// The certificate check and the context menu.
inline constexpr const char* kNoCertificateBound = "本签章没有绑定证书，无法校验!";
inline constexpr const char* kCertCheckReliable = "经证书校验，本签章是可靠的！";
inline constexpr const char* kChosenCertCheckReliable = "经指定证书校验，本签章是可靠的！";
inline constexpr const char* kCertCheckUnreliable = "经证书校验，本签章不可靠！\r\n\r\n";
inline constexpr const char* kChosenCertCheckUnreliable = "经指定证书校验，本签章不可靠！\r\n\r\n";
inline constexpr const char* kSealHasNoCertificate = "本签章没有证书!";
inline constexpr const char* kDragSettingFixed =
    "当前设置会影响签章移动的效果，系统已自动修正，请您注销或重新启动计算机。";
inline constexpr const char* kCertificateFileFilter = "证书文件 (DER编码 X.509)|*.CER||";
inline constexpr const char* kEnterPassword = "请您输入密码:";
inline constexpr const char* kFixedSignText = "Norvale科技发展有限公司 电子签章系统";
inline constexpr const char* kNotTheSealersCertificate = "证书容器中的证书不是签章时所采用的证书！";

// Sealing.
inline constexpr const char* kUploadFailed = "文件上传到服务器失败，签章失败！";

// The tooltip.
inline constexpr const char* kTooltipInvalid = "\r\n    当前签章失效。    \r\n\r\n";
inline constexpr const char* kTooltipValid = "\r\n    当前签章有效。     \r\n\r\n";
inline constexpr const char* kTooltipValidBefore = "\r\n    当前签章有效。 (";
inline constexpr const char* kTooltipValidAfter = ")    \r\n\r\n";
inline constexpr const char* kTooltipNotSealed = "\r\n    未签章。                    \r\n\r\n";
inline constexpr const char* kTooltipOrganisation = "    签章人单位 : ";
inline constexpr const char* kTooltipDepartment = "    签章人部门 : ";
inline constexpr const char* kTooltipName = "    签章人姓名 : ";
inline constexpr const char* kTooltipTitle = "    签章人职务 : ";
inline constexpr const char* kTooltipReason = "    签章    说明 : ";
inline constexpr const char* kTooltipPlace = "    签章    地点 : ";
inline constexpr const char* kTooltipViewAllowed =
    "    签章    查看 : 未安装客户端允许查看    \r\n";
inline constexpr const char* kTooltipViewRefused =
    "    签章    查看 : 未安装客户端不允许查看    \r\n";

// The sealing record and the seal history.
inline constexpr const char* kPlaceholderSection = "文件节 0";
inline constexpr const char* kRecordSourceServer = "|      签章  来源 : 服务器";
inline constexpr const char* kRecordSourceKey = "|      签章  来源 : 电子钥匙";
inline constexpr const char* kRecordSourceLocal = "|      签章  来源 : 本机";
inline constexpr const char* kRecordBindWhole = "|      签章  绑定 : 整个文件";
inline constexpr const char* kRecordBindSections = "|      签章  绑定 : 文件章节－";
inline constexpr const char* kRecordBindControls = "|      签章  绑定 : 文本控件－";
inline constexpr const char* kRecordOrganisation = "。|      签章人单位 : ";
inline constexpr const char* kRecordDepartment = "|      签章人部门 : ";
inline constexpr const char* kRecordName = "|      签章人姓名 : ";
inline constexpr const char* kRecordTitle = "|      签章人职务 : ";
inline constexpr const char* kRecordReason = "|      签章  说明 : ";
inline constexpr const char* kRecordPlace = "|      签章  地点 : ";
inline constexpr const char* kNoTimeRecorded = "没有时间记录!";

// The states that have no string table entry.
inline constexpr const char* kStateInvalid = "签章失效";
inline constexpr const char* kStateNotSealed = "没有签章";

// The progress window of the digest.
inline constexpr const char* kDigestProgressCaption = "正在分析文件，请您稍等 ... ";

} // namespace texts

} // namespace veq::resources
