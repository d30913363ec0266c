/*
 * Maps each ServerText value to a fixed UTF-8 text. LoadServerText is LoadServerTextUtf8 followed
 * by conversion to ANSI (GBK), so both give the same entry.
 */
#include "src/resources/server_texts.h"

#include "platform/text/text.h"

namespace veq::resources {

// The switch has no default case, so a value outside the enum reaches the empty string at the end.
const char* LoadServerTextUtf8(ServerText id) {
  switch (id) {
  case ServerText::kManageClientFailed:
    return "初始化VEQESealManageClient失败...";
  case ServerText::kUserMissing:
    return "用户不存在...";
  case ServerText::kUserIdentWrong:
    return "用户标识符不正确...";
  case ServerText::kCheckUserFailed:
    return "执行“检测用户权限”函数失败...";
  case ServerText::kFingerprintMissing:
    return "用户的指纹数据失败...";
  case ServerText::kFingerprintFailed:
    return "执行“获取指定用户的指纹数据”函数失败...";
  case ServerText::kUploadMissing:
    return "上传文件失败...";
  case ServerText::kUploadFailed:
    return "执行“上传文件”函数失败...";
  case ServerText::kUploadFlagMissing:
    return "获取签章服务器是否需要上传文件标记失败...";
  case ServerText::kUploadFlagFailed:
    return "执行“获取签章服务器是否需要上传文件标记”函数失败...";
  case ServerText::kSealDataMissing:
    return "获取签章服务器的印章数据失败...";
  case ServerText::kSealDataFailed:
    return "执行“获取签章服务器的印章数据”函数失败...";
  case ServerText::kDownloadStepFailed:
    // A printf-style format filled in by the caller: "%s" takes the step's name and "%x" the error
    // code in hex, so code 255 shows as ff.
    return "处理%s时产生了错误。错误号: %x。";
  case ServerText::kDefaultServerName:
    // The default entry below begins with this same name.
    return "Norvale在线电子签章服务器";
  case ServerText::kDefaultServerEntry:
    return "Norvale在线电子签章服务器(南京)";
  case ServerText::kCaptureSignatureTitle:
    return "采集签名";
  case ServerText::kDrawSealTitle:
    return "自绘印章";
  }
  return "";
}

std::string LoadServerText(ServerText id) {
  return text::Utf8ToAnsi(LoadServerTextUtf8(id));
}

} // namespace veq::resources
