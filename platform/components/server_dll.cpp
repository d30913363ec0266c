// The seal server component. Both methods ask the person through the Driver in a small dialog
// of their own: DrawSeal for the seal's texts (the organisation along the arc, an optional
// line below the star), CaptureSignature for handwriting strokes. Their answers are what the
// system keeps: the seal picture's encrypted text under the system key, or an ink text.
#include "platform/components/server_dll.h"

#include "platform/components/component_base.h"
#include "platform/components/ink_strokes.h"
#include "platform/components/official_seal.h"
#include "platform/components/seal_server_interfaces.h"
#include "platform/platform.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/driver.h"
#include "src/crypto/crypto_library.h"
#include "src/crypto/system_keys.h"
#include "src/render/ink.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace veq::components {

namespace {

using nlohmann::json;

// The component's own dialogs and their controls.
constexpr int kDrawSealDialog = 9101;
constexpr int kCaptureSignatureDialog = 9102;
constexpr int kPromptStatic = 1000;
constexpr int kFirstEdit = 1001;
constexpr int kSecondEdit = 1002;
constexpr int kMostTurns = 32; // a script that never closes the dialog gives up here

platform::DialogControl Control(int id, const char* class_name, const char* text_utf8) {
  platform::DialogControl control;
  control.id = id;
  control.class_name = class_name;
  control.text = text_utf8;
  const std::string kind = class_name;
  control.kind = kind == "Edit" ? "edit" : kind == "Button" ? "push button" : "text";
  return control;
}

// Runs a dialog of static prompts and edits with OK and Cancel through the Driver. The edits'
// texts (UTF-8) by control id when the person presses OK; nullopt when they cancel.
std::optional<std::map<int, std::string>> AskTexts(int template_id, const std::string& caption,
                                                   std::vector<platform::DialogControl> controls) {
  platform::Driver* driver = platform::Current().driver.get();
  if (!driver)
    return std::nullopt;
  controls.push_back(Control(IDOK, "Button", "确定"));
  controls.push_back(Control(IDCANCEL, "Button", "取消"));
  for (int turn = 0; turn < kMostTurns; ++turn) {
    platform::DialogRequest request;
    request.template_id = template_id;
    request.caption = caption;
    request.controls = controls;
    const std::vector<platform::DialogAction> actions = driver->AnswerDialog(request);
    for (const platform::DialogAction& action : actions) {
      if (action.kind == platform::DialogAction::Kind::kSetText) {
        for (platform::DialogControl& control : controls) {
          if (control.id == action.control_id && control.class_name == "Edit")
            control.text = action.text;
        }
      } else if (action.kind == platform::DialogAction::Kind::kPress) {
        if (action.control_id == IDCANCEL)
          return std::nullopt;
        if (action.control_id == IDOK) {
          std::map<int, std::string> texts;
          for (const platform::DialogControl& control : controls) {
            if (control.class_name == "Edit")
              texts[control.id] = control.text;
          }
          return texts;
        }
      }
    }
    if (actions.empty())
      return std::nullopt;
  }
  return std::nullopt;
}

std::string Utf8Of(BSTR text) {
  return text::WideToUtf8(com::BstrView(text));
}

HRESULT Answer(std::u16string_view text, BSTR* out) {
  *out = com::Bstr(text).Detach();
  return S_OK;
}

// The ink of strokes JSON; nullopt for anything that is not.
std::optional<render::InkSet> InkFromStrokes(const std::string& text) {
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded())
    return std::nullopt;
  try {
    return InkFromJson(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What the person gave: strokes JSON in the edit, or the path of a strokes JSON file or of an
// ink file. The ink text, or nullopt when it holds no usable handwriting.
std::optional<std::string> InkTextOf(const std::string& answer) {
  std::string content = answer;
  const std::size_t start = answer.find_first_not_of(" \t\r\n");
  if (start == std::string::npos)
    return std::nullopt;
  if (answer[start] != '{') {
    std::optional<std::string> file = platform::Current().files->ReadAll(answer);
    if (!file)
      return std::nullopt;
    content = *file;
    if (content.rfind(render::kInkTextHeader, 0) == 0) {
      render::InkSet check;
      if (!render::ParseInkText(check, content))
        return std::nullopt;
      return content;
    }
  }
  std::optional<render::InkSet> ink = InkFromStrokes(content);
  if (!ink || ink->strokes.empty())
    return std::nullopt;
  return render::MakeInkText(*ink);
}

class ServerDll : public com::DualObject<ServerDll, IESealServerDll>, LiveObject {
public:
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }

  HRESULT CaptureSignature(BSTR title, BSTR* ink) override {
    if (!ink)
      return E_POINTER;
    *ink = nullptr;
    try {
      auto texts = AskTexts(kCaptureSignatureDialog, Utf8Of(title),
                            {Control(kPromptStatic, "Static", "笔迹（笔画 JSON 或文件路径）："),
                             Control(kFirstEdit, "Edit", "")});
      if (!texts)
        return Answer(u"", ink);
      std::optional<std::string> text = InkTextOf((*texts)[kFirstEdit]);
      return Answer(text ? text::AnsiToWide(*text) : u"", ink);
    } catch (const std::exception&) {
      return E_FAIL; // the Driver could not answer: nothing crosses the interface but a code
    }
  }

  HRESULT DrawSeal(BSTR access_code, BSTR title, BSTR* answer) override {
    if (!answer)
      return E_POINTER;
    *answer = nullptr;
    if (text::WideToAnsi(com::BstrView(access_code)) != crypto::ServerAccessCode())
      return Answer(u"", answer);
    try {
      auto texts =
          AskTexts(kDrawSealDialog, Utf8Of(title),
                   {Control(kPromptStatic, "Static", "单位名称："), Control(kFirstEdit, "Edit", ""),
                    Control(kPromptStatic + 1, "Static", "下方文字（可不填）："),
                    Control(kSecondEdit, "Edit", "")});
      if (!texts || (*texts)[kFirstEdit].empty())
        return Answer(u"", answer);
      std::vector<std::uint8_t> png;
      if (!DrawOfficialSeal(text::Utf8ToWide((*texts)[kFirstEdit]),
                            text::Utf8ToWide((*texts)[kSecondEdit]), &png))
        return E_FAIL;
      crypto::CryptoLibrary library;
      std::optional<std::string> encrypted =
          library.EncryptToText(crypto::SystemKey(), std::string(png.begin(), png.end()));
      if (!encrypted)
        return E_FAIL;
      return Answer(text::AnsiToWide(*encrypted), answer);
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }

  static const com::DispatchTable<ServerDll>& Members() {
    static const com::DispatchTable<ServerDll> table{
        {10, u"CaptureSignature", DISPATCH_METHOD, 1, 1,
         [](ServerDll& self, com::Invocation& call) {
           com::Bstr title = TextArgument(call, 0);
           BSTR out = nullptr;
           return ReturnText(call, self.CaptureSignature(title.Get(), &out), out);
         }},
        {11, u"DrawSeal", DISPATCH_METHOD, 2, 2,
         [](ServerDll& self, com::Invocation& call) {
           com::Bstr code = TextArgument(call, 0), title = TextArgument(call, 1);
           BSTR out = nullptr;
           return ReturnText(call, self.DrawSeal(code.Get(), title.Get(), &out), out);
         }},
    };
    return table;
  }
};

} // namespace

HRESULT CreateServerDll(REFIID iid, void** object) {
  return com::MakeObject<ServerDll>()->QueryInterface(iid, object);
}

} // namespace veq::components
