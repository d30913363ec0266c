// The built component server library as the command reaches it: loaded from the Platform's
// library folder and driven through its exported entry points.
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace veq::cli {

// The installer's part: unless an installation folder ("InstallPath") is named already, names
// VEQ_HOME/install, where a site may put its own dialog pictures and links. The folder that was
// named now, empty when one was named before; throws std::runtime_error when it cannot be.
std::string EnsureInstallFolder();

// "0x80040154 (class not registered)" and so on.
std::string HResultText(HRESULT hr);

class ComponentServer {
public:
  // The seal control's library, or another in-process server library of the library folder.
  explicit ComponentServer(const std::string& file_name = "libveqesforword.so");
  ~ComponentServer();
  ComponentServer(const ComponentServer&) = delete;
  ComponentServer& operator=(const ComponentServer&) = delete;

  const std::string& Path() const { return path_; }
  HRESULT Register();
  HRESULT Unregister();
  // "what: <library path>: <reason>".
  std::string Describe(const std::string& what, HRESULT hr) const;

private:
  HRESULT Call(const char* entry_point);

  std::string path_;
  HMODULE module_ = nullptr;
  std::string load_error_;
};

} // namespace veq::cli
