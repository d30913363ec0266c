// Makes the document model from a package's main part and the parts it names, and records
// the nodes behind the model's objects, which the editors change.
#pragma once

#include "host/document/document.h"
#include "host/docx/body_stream.h"
#include "host/docx/package.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veq::host::docx {

// Where a seal control stands in the trees, so edits touch only its own nodes.
struct SealNodes {
  std::string part;           // the control's part
  std::string source;         // the part whose relationships name it (the main part)
  xmlNode* run = nullptr;     // the w:r that holds the control
  xmlNode* control = nullptr; // w:control
  xmlNode* shape = nullptr;   // the v:shape that draws it
  std::string control_rel, image_rel;
};

// The nodes behind the model's objects, by the model's indices.
struct ModelNodes {
  std::vector<xmlNode*> paragraphs; // body paragraphs
  std::vector<xmlNode*> shapes;     // wp:anchor or the VML shape element, per model shape
  std::vector<SealNodes> seals;
};

// Reads the model of `main_part` (body, fields, shapes, seals, headers and footers, notes,
// comments, protection). `path` becomes the model's full name.
void ReadModel(const Package& package, const std::string& main_part, const std::string& path,
               document::Document* model, ModelNodes* nodes);
// Reads again only what the settings part gives the model (protection, forms design): after an
// edit of the settings alone, the rest of the model stands.
void ReadModelSettings(const Package& package, const std::string& main_part,
                       document::Document* model, ModelNodes* nodes);

// Reads one run of the body as ReadModelStreamed meets it at the end of body paragraph
// `paragraph` (0-based) of section `section`: `fragment` takes the fields, shapes and seals it
// holds (its sections stay empty), and `seals` where they stand.
void ReadBodyRun(const Package& package, const std::string& main_part, xmlNode* run, int section,
                 int paragraph, document::Document* fragment, std::vector<SealNodes>* seals);

// How much of the model a command that only reads a document needs.
enum class ModelScope {
  kSeals,  // the seals with their places and sizes (among the shapes and fields they count
           // with); no stories but the body's paragraphs, no notes' texts, no protection
  kReport, // everything but the body's own text (sections' texts stay empty)
  kAll,    // the model ReadModel makes
};

// What a reader that keeps the document open takes from a streamed read beside the model.
struct StreamedExtras {
  // Takes each section's body text in order, instead of the model (whose texts stay empty).
  std::function<void(std::u16string text)> section_text;
  // Takes where each body paragraph ends in the main part's bytes (see EndOffset), in order.
  std::function<void(std::uint64_t end)> paragraph_end;
  // The seals' parts and relationships, by the model's seal indices (no nodes).
  std::vector<SealNodes> seals;
  // The body holds no paragraph: the one the model counts is the one the host adds.
  bool added_paragraph = false;
};

// Reads the model as ReadModel does, with the main part read in pieces (no tree of it is
// kept) and only the other parts `scope` needs. False with `error` set to one line when the
// main part is refused or is no document ("no main document part"), or a part read is
// refused (see Package::read_error). When the scanner gives up on the main part after it
// handed blocks over (see StreamBody), the model and `extras` are reset and, with
// `scanner_gave_up` given, false is returned with it set: the caller drops whatever it took
// through `extras` and reads again with BodyParsing::kParserOnly; without it, the read starts
// again here (for a caller whose extras keep nothing outside).
bool ReadModelStreamed(const Package& package, const std::string& main_part,
                       const std::string& path, ModelScope scope, document::Document* model,
                       std::string* error, StreamedExtras* extras = nullptr,
                       BodyParsing parsing = BodyParsing::kScanWhenPlain,
                       bool* scanner_gave_up = nullptr);

} // namespace veq::host::docx
