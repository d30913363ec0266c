// The seal's context menu: what a right click on the control offers and runs.
#pragma once

#include "platform/wintypes.h"
#include "src/entity/seal_entity.h"
#include "src/operations/sealing.h"

#include <functional>
#include <optional>
#include <string>

namespace veq::control {
class SealControl;
}

namespace veq::operations {

// The parts of the menu's commands that reach dialogs, seal sources and the document
// companion. The defaults are the real ones; tests and the command line replace them.
struct ContextMenuSeams {
  SealingSeams sealing = DefaultSealingSeams();
  // The seal information dialog, shown the seal's snapshot (the rest of the entity as new).
  std::function<void(HWND, const entity::SealEntity&, bool has_seal, bool resealed, bool no_time)>
      seal_info;
  std::function<void(HWND)> about;
  // The password dialog: the typed password on OK, nothing on cancel (prompt ANSI).
  std::function<std::optional<std::string>(HWND, const std::string& prompt)> ask_password;
  // The seal server's verdict on the sealer's password.
  std::function<bool(const std::string& user_ident, const std::string& user_name,
                     const std::string& server, const std::string& password)>
      check_server_password;
  // Opens the electronic key with `pin` and tests its seal data for `user_name`: empty when
  // the key proves the sealer, else the key's error text (ANSI).
  std::function<std::string(const std::string& pin, const std::string& user_name)> check_key;
  // Signs `text` with the certificate of this computer's "MY" store named `user_name` and
  // turns the signature into text: the text, or nothing with the store's error text (ANSI).
  std::function<std::optional<std::string>(const std::string& user_name, const std::string& text,
                                           std::string& error)>
      sign_with_local_certificate;
  // The document companion's two calls of the delete command: removing the seal's control
  // and what follows every delete. False when a call failed.
  std::function<bool(control::SealControl&)> remove_seal;
  std::function<bool(control::SealControl&)> after_removal;
};

ContextMenuSeams DefaultContextMenuSeams();

// Shows the menu at the click position (lParam of the mouse message) and runs the command
// chosen. Nothing while a sealing is in progress.
void ShowContextMenu(control::SealControl& control, LPARAM position);
void ShowContextMenu(control::SealControl& control, LPARAM position, const ContextMenuSeams& seams);

// The sealer check of the delete command: true when the operator proved to be the sealer
// (always for a seal without content); a failure has shown its message.
bool ProveSealer(control::SealControl& control, const ContextMenuSeams& seams);

} // namespace veq::operations
