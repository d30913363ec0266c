/*
 * Holds the string table as a fixed array of id and UTF-8 text pairs and searches it linearly.
 * LoadStringUtf8 gives the text found, and LoadString converts it to ANSI (GBK).
 */
#include "src/resources/strings.h"

#include "platform/text/text.h"

namespace veq::resources {

namespace {

// One row of the table: a StringId value and its text. The text is a string literal, so a returned
// pointer stays valid for the whole run.
struct Entry {
  int id;
  const char* utf8;
};

// Lookup does not depend on row order. If an id appeared twice, the earlier row would win, because
// the scan stops at the first match.
constexpr Entry kStrings[] = {
    {IDS_ADVANCED_OPTIONS, "高级选项"},
    {IDS_CAPTION_INFO, "Norvale电子签章系统 - 提示"},
    {IDS_CAPTION_QUESTION, "Norvale电子签章系统 - 询问"},
    {IDS_CAPTION_ATTENTION, "Norvale电子签章系统 - 注意"},
    {IDS_CAPTION_ERROR, "Norvale电子签章系统 - 错误"},
    {IDS_STATE_ORIGINAL, "原始签章"},
    {IDS_STATE_RESEALED, "重签"},
    {IDS_STATE_RESEALED_AFTER_INVALID, "签章失效后重签"},
    {IDS_STATE_BINDING_CHANGED, "绑定的区域被修改，签章失效"},
    {IDS_SERVER_COMPONENT_FAILED, "初始化NorvaleCachetDll失败!"},
    {IDS_ASK_RESEAL, "重新签章吗？"},
    {IDS_WRONG_PASSWORD, "您输入的密码不正确!"},
    {IDS_KEY_READ_FAILED, "读取电子钥匙数据失败，请确认是否正确安装了电子钥匙！"},
    {IDS_GET_SEAL_FAILED, "获取签章错误！"},
    {IDS_WRONG_PRINT_CONTROL_PASSWORD, "您输入的打印控制密码不正确！"},
    {IDS_PRINT_CONTROL_PASSWORDS_DIFFER, "两次打印控制密码不一致！"},
    {IDS_PRINT_PASSWORDS_DIFFER, "两次打印密码不一致！"},
    {IDS_FILE_TOO_LARGE, "您选择的文件太大，请选择小于40K的文件。"},
    {IDS_FILE_MISSING, "您选择的文件不存在！"},
    {IDS_SAMPLE_ORGANISATION, "Norvale科技发展有限公司"},
    {IDS_SAMPLE_DEPARTMENT, "软件开发部"},
    {IDS_SAMPLE_TITLE, "部门经理"},
    {IDS_SAMPLE_NAME, "签章人"},
    {IDS_SAMPLE_REASON, "Norvale电子签章系统(VEQ ESS)"},
    {IDS_SAMPLE_PLACE, "中国 南京"},
};

} // namespace

// Checks the rows in order until one id matches; with 25 rows, an id that is missing costs 25
// comparisons.
const char* LoadStringUtf8(int id) {
  for (const Entry& entry : kStrings) {
    if (entry.id == id)
      return entry.utf8;
  }
  // An id the table lacks, such as 1024, gives an empty literal rather than null, so callers can
  // pass the result straight on.
  return "";
}

std::string LoadString(int id) {
  return text::Utf8ToAnsi(LoadStringUtf8(id));
}

} // namespace veq::resources
