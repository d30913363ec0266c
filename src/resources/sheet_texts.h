// The texts of the seal property sheet and of the seal information dialog that are not in the
// string table: prompts, the fixed places, the field checks, the binding kinds and the lines
// of the sealing record. Written here once in UTF-8; the dialogs convert them to ANSI (GBK).
#pragma once

#include <array>

namespace veq::resources::sheettext {

// The print page's question before it opens.
inline constexpr const char* kAskPrintControlPassword = "请您输入打印控制密码:";

// The places the place combo box offers.
inline constexpr std::array<const char*, 34> kPlaces = {
    "中国 北京", "中国 天津",     "中国 上海",     "中国 重庆", "中国 哈尔滨", "中国 长春",
    "中国 沈阳", "中国 呼和浩特", "中国 石家庄",   "中国 郑州", "中国 太原",   "中国 西安",
    "中国 西宁", "中国 兰州",     "中国 乌鲁木齐", "中国 银川", "中国 拉萨",   "中国 济南",
    "中国 合肥", "中国 南京",     "中国 武汉",     "中国 成都", "中国 杭州",   "中国 南昌",
    "中国 长沙", "中国 广州",     "中国 福州",     "中国 昆明", "中国 贵阳",   "中国 南宁",
    "中国 海口", "中国 香港",     "中国 澳门",     "中国 台湾",
};

// The number field checks of a page being left (the platform's standard field checks).
inline constexpr const char* kEnterWholeNumber = "请输入一个整数。";
inline constexpr const char* kEnterNumberInRange = "请输入一个介于 %d 和 %d 之间的整数。";

// The seal information dialog: the seal sources, the binding kinds and the record lines.
inline constexpr std::array<const char*, 3> kSourceNames = {"服务器", "电子钥匙", "本机"};
inline constexpr const char* kNotBound = "没有绑定任何区域";
inline constexpr const char* kBoundWholeFile = "绑定整个文件";
inline constexpr const char* kBoundSections = "绑定文件章节";
inline constexpr const char* kBoundControls = "绑定文本控件";
inline constexpr const char* kRecordBoundWholeFile = "      签章  绑定 : 整个文件";
inline constexpr const char* kRecordBoundSections = "      签章  绑定 : 文件章节－";
inline constexpr const char* kRecordBoundControls = "      签章  绑定 : 文本控件－";
inline constexpr const char* kRecordSource = "      签章  来源 : ";
inline constexpr const char* kRecordPlace = "      签章  地点 : ";
inline constexpr const char* kRecordReason = "      签章  说明 : ";
inline constexpr const char* kRecordTitle = "      签章人职务 : ";
inline constexpr const char* kRecordName = "      签章人姓名 : ";
inline constexpr const char* kRecordDepartment = "      签章人部门 : ";
inline constexpr const char* kRecordOrganisation = "      签章人单位 : ";
inline constexpr const char* kRecordHead = "%s - %s。";

// The binding text's markers.
inline constexpr const char* kWholeFile = "All";
inline constexpr const char* kSectionPrefix = "文件节 ";
inline constexpr const char* kHeaderPrefix = "页眉 ";
inline constexpr const char* kFooterPrefix = "页脚 ";
inline constexpr const char* kFirstSectionPrefix = "文件节 0";
inline constexpr const char* kNoFieldPrefix = "NoField";

} // namespace veq::resources::sheettext
