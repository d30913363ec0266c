// What a person wants to know about a document before and after sealing it: the seals in it
// (place, size, state, signer, time, binding scope), and what a seal can bind to and what the
// digest reads (the section items, headers and footers, fields, form fields, shapes, notes,
// protection). Reports are built from the document model and written as text or JSON, both
// UTF-8.
#pragma once

#include "host/document/document.h"
#include "src/entity/seal_state.h"

#include <string>
#include <vector>

namespace veq::host::hosting {

struct SealSummary {
  int number = 0; // 1-based, in document order
  std::string name;
  bool floating = false;
  int paragraph = 0;                              // 1-based body paragraph, 0 when unknown
  float left = 0, top = 0, width = 0, height = 0; // points
  std::string state;                              // the state's label as the seal shows it
  std::string state_english;                      // the state in English ("not sealed")
  std::string signer;
  std::string organisation;
  std::string seal_time; // local time, empty when never sealed
  std::string scope;     // the binding scope text
};

std::vector<SealSummary> SummariseSeals(const document::Document& model);

// The state in English, as people who do not read the Chinese label look for it: "invalid",
// "not sealed", "resealed", "resealed after invalid", "original".
const char* SealStateWord(entity::SealState state);
// The English word with the seal's own label beside it: "invalid (签章失效)" (UTF-8).
std::string DescribeSealState(entity::SealState state);

// What the binding check said of one seal.
struct SealVerdict {
  int number = 0; // 1-based, in document order
  std::string name;
  entity::SealState state = entity::SealState::NotSealed;
  bool changed = false; // this check found the bound part changed
  std::string signer;
  std::string seal_time; // local time, empty when never sealed
  std::string scope;
  // The signed statement's check (UTF-8): the verdict everything considered ("valid",
  // "unsigned", "invalid", "forged", "changed", "not sealed"), the signature ("valid",
  // "invalid", "none") and why it is invalid, who signed, the trusted time and its authority,
  // and the parts that differ from what was signed.
  std::string verdict;
  std::string signature = "none";
  std::string signature_problem;
  std::string signed_by;
  std::string trusted_time; // local time, empty without a valid time stamp
  std::string time_stamp_authority;
  std::vector<std::string> changed_parts;
};
// One object per seal, in an array.
std::string FormatVerdictsJson(const std::vector<SealVerdict>& verdicts);
std::string FormatSealsText(const std::vector<SealSummary>& seals);
std::string FormatSealsJson(const std::vector<SealSummary>& seals);

struct BindingReport {
  // The items a seal may bind: "文件节 1" ... then "页眉 " and "页脚 ", and the controls.
  std::vector<std::string> section_items;
  std::vector<std::string> control_names;

  struct HeaderFooter {
    int section = 0;     // 1-based
    bool header = true;  // else a footer
    std::string which;   // "primary", "first page", "even pages"
    bool linked = false; // the previous section's
    std::string text;
  };
  std::vector<HeaderFooter> headers_footers;

  struct Field {
    int type = 0;
    std::string type_name; // "text form field", "embedded object", "field"
    int kind = 0;
    std::string kind_name; // "none", "hot", "warm", "cold"
    std::string code;
    std::string result;
    int section = 0; // 1-based, 0 outside the body
  };
  std::vector<Field> fields;

  struct FormField {
    std::string name;
    int type = 0;
    std::string type_name; // "text form field", "check box form field", "drop-down form field"
    std::string value;
    int section = 0;
  };
  std::vector<FormField> form_fields;

  struct Shape {
    bool floating = false;
    int type = 0;
    std::string type_name;
    std::string prog_id;
    std::string name;
    int section = 0;
  };
  std::vector<Shape> shapes;

  struct Note {
    std::string kind; // "footnote", "endnote", "comment"
    std::string author;
    std::string text;
    int section = 0;
  };
  std::vector<Note> notes;

  int protection_type = document::kNoProtection;
  std::string protection_name;
  bool protection_password = false;
};

BindingReport BuildBindingReport(const document::Document& model);
std::string FormatBindingReportText(const BindingReport& report);
std::string FormatBindingReportJson(const BindingReport& report);

// A text as a JSON string literal (quotes included).
std::string JsonQuote(const std::string& utf8);

} // namespace veq::host::hosting
