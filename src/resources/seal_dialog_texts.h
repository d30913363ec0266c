// The texts of the seal settings dialog and the local seal dialog that are not in the string
// table: combo items, prompts, messages and file dialog filters. Written here once in UTF-8;
// callers convert them with text::Utf8ToAnsi.
#pragma once

namespace veq::resources::sealtext {

// Seal sources and verification modes, in combo order.
inline constexpr const char* kSources[] = {"服务器", "电子钥匙", "本机"};
inline constexpr const char* kVerifyModes[] = {"密码", "指纹", "签名", "虹膜"};

inline constexpr const char* kDefaultServer = "Norvale在线电子签章服务器(南京)";
// A server that begins with this is the built-in one and is never added to the stored list.
inline constexpr const char* kDefaultServerPrefix = "Norvale在线电子签章服务器";
inline constexpr const char* kTestUser = "test";

inline constexpr const char* kServerPrompt = "请您输入访问服务器密码:";
inline constexpr const char* kTestUserPrompt = "请您输入密码: \"test\"用户默认密码是\"846\"。";
inline constexpr const char* kKeyPrompt = "请您输入访问电子钥匙密码:";

inline constexpr const char* kNeedServer = "必须填写服务器地址。";
inline constexpr const char* kNeedUser = "必须填写用户姓名。";
inline constexpr const char* kAskLockFile = "签章后文件将被锁定，不能修改文件内容，是否继续？";
inline constexpr const char* kNotVerified = "用户身份验证没有通过！";
inline constexpr const char* kNoSignatureCheck = "本系统目前不支持签名验证！";
inline constexpr const char* kNoIrisCheck = "本系统目前不支持虹膜验证！";

// Local seal files.
inline constexpr const char* kSealFileTooLarge = "图章文件过大,请选择小于10M字节的文件！";
inline constexpr const char* kNeedSealOrSignature =
    "请选择图章文件或签名墨迹文件，没有图章也没有签名不能签章。";
inline constexpr const char* kCertificateUnreadable =
    "无法读取证书文件，请确认文件和密码是否正确！";
inline constexpr const char* kCannotSign = "无法用本机证书签名，请确认证书已安装并带有私钥！";

inline constexpr const char* kSealFileFilter =
    "加密文件 (*.ESZ)|*.ESZ|图形文件 "
    "(*.BMP;*.JPG;*.GIF;*.ICO;*.WMF)|*.BMP;*.JPG;*.GIF;*.ICO;*.WMF||";
inline constexpr const char* kInkFilter = "VEQ墨迹文件 (*.INK)|*.INK||";
inline constexpr const char* kCertificateFilter =
    "证书文件 (X.509;PKCS #7;PKCS #12)|*.CER;*.P7B;*.PFX||";
inline constexpr const char* kWatermarkFilter =
    "图形文件 (*.BMP;*.JPG;*.GIF;*.ICO)|*.BMP;*.JPG;*.GIF;*.ICO||";
inline constexpr const char* kKeyFileFilter = "密钥文件 (*.PVK)|*.PVK||";

inline constexpr const char* kSettingsBannerFile = "\\图片\\IMAGE_USERINFODLG.gif";
inline constexpr int kSettingsBannerResource = 254;
inline constexpr const char* kLocalSealBannerFile = "\\图片\\IMAGE_LOCALSEALDLG.gif";
inline constexpr int kLocalSealBannerResource = 255;

} // namespace veq::resources::sealtext
