// DocxFile's members. One piece on purpose: opening, every edit, the splice of a new seal and
// saving all work on the file's private state (the package, the model, the main part's facts and
// the section texts kept for it), which no other file may see; the XML each edit writes lives in
// files of its own (seal_parts, vml_shapes, drawing_shapes, protection, settings_part,
// main_part_splice).
#include "host/docx/docx_file.h"

#include "host/docx/drawing_shapes.h"
#include "host/docx/main_part_splice.h"
#include "host/docx/protection.h"
#include "host/docx/settings_part.h"
#include "host/docx/vml_shapes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace veq::host::docx {
namespace {

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error,
                   std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > limit) {
    *error = path + " is too large to be read as a document";
    return false;
  }
  in.seekg(0);
  bytes->resize(static_cast<std::size_t>(size));
  if (!in.read(bytes->data(), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

constexpr char kTemporaryPrefix[] = ".~veq.";

// Removes the temporary copies that saves of processes now gone left in `folder`.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return;
  const std::size_t prefix = sizeof kTemporaryPrefix - 1;
  while (dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0)
      continue;
    const std::size_t dot = name.find('.', prefix);
    if (dot == std::string::npos || dot == prefix ||
        name.find_first_not_of("0123456789", prefix) != dot || dot - prefix > 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(prefix, dot - prefix)));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
      ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

// "name (pid N)" for a process id, as the system names it.
std::string ProcessName(pid_t pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return (name.empty() ? std::string("process") : name) + " (pid " + std::to_string(pid) + ")";
}

// Takes the document for this process from reading to saving: shared for a reader, alone for
// a writer. A process that stands in the way (a writer for a reader; anyone for a writer) is
// waited for up to `wait_ms`, then named. Record locks belong to the process, so one process
// opening a document twice never waits for itself; they drop when any descriptor of the file
// closes, so the document is read through the returned descriptor. Returns it, -1 with
// `error` set when the document stays taken, or -2 when the file cannot be opened as asked
// (the reader then says why, or the save refuses a read-only file).
int LockDocument(const std::string& path, int wait_ms, Access access, std::string* error) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const bool write = access == Access::kWrite;
  for (int waited = 0;;) {
    int fd = ::open(target.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
      return -2;
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    struct stat held, named;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
      // A save renames a new file over the path: the lock must be on the file there now.
      if (::fstat(fd, &held) == 0 && ::stat(target.c_str(), &named) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        return fd;
      ::close(fd);
      continue;
    }
    if ((errno != EAGAIN && errno != EACCES) || waited >= wait_ms) {
      struct flock holder {};
      holder.l_type = lock.l_type;
      holder.l_whence = SEEK_SET;
      const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
      ::close(fd);
      *error =
          path +
          (known && holder.l_type == F_RDLCK ? " is being read by " : " is being changed by ") +
          (known ? ProcessName(holder.l_pid) : std::string("another process")) +
          "; try again when it is done";
      return -1;
    }
    ::close(fd);
    ::usleep(20000);
    waited += 20;
  }
}

// Reads the whole file through `fd`, refusing one larger than `limit`.
bool ReadDescriptor(int fd, const std::string& path, std::string* bytes, std::string* error,
                    std::uint64_t limit) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > limit) {
    *error = path + " is too large to be read as a document";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = ::pread(fd, bytes->data() + done, bytes->size() - done, done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      *error = "cannot read " + path;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The owner file a word processor keeps beside a document it has open, or empty.
std::string WordProcessorOwnerFile(const std::string& folder, const std::string& name) {
  // Word's "~$" name drops up to two leading characters of a long name; LibreOffice's lock
  // file is ".~lock.NAME#".
  std::vector<std::string> candidates = {"~$" + name, ".~lock." + name + "#"};
  for (std::size_t drop = 1; drop <= 2 && drop < name.size(); ++drop)
    candidates.push_back("~$" + name.substr(drop));
  for (const std::string& candidate : candidates) {
    struct stat st;
    if (::lstat((folder + "/" + candidate).c_str(), &st) == 0)
      return candidate;
  }
  return {};
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

} // namespace

DocxFile::DocxFile() = default;
DocxFile::~DocxFile() {
  if (lock_fd_ >= 0)
    ::close(lock_fd_);
  if (leftovers_) {
    struct Contents {
      Package package;
      document::Document model;
      ModelNodes nodes;
    };
    leftovers_(std::make_shared<Contents>(
        Contents{std::move(package_), std::move(model_), std::move(nodes_)}));
  }
}

namespace {

// Takes the document for `access` and reads its bytes, refusing what is no zip package at all.
// Returns the lock's descriptor (or -1 when the file could not be locked but was read), or -2
// with `error` set to the line that names the document.
int TakeDocumentBytes(const std::string& path, Access access, const ZipLimits& limits,
                      std::string* bytes, std::string* error) {
  const int lock = LockDocument(path, kLockWaitMs, access, error);
  if (lock == -1)
    return -2;
  if (lock >= 0 ? !ReadDescriptor(lock, path, bytes, error, limits.max_total)
                : !ReadWholeFile(path, bytes, error, limits.max_total)) {
    if (lock >= 0)
      ::close(lock);
    return -2;
  }
  if (bytes->empty()) {
    *error = path + " is empty: not a zip package";
  } else if (bytes->compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
    static const char16_t kEncrypted[] = u"EncryptedPackage";
    std::string marker;
    for (const char16_t* c = kEncrypted; *c; ++c) {
      marker += static_cast<char>(*c);
      marker += '\0';
    }
    *error = bytes->find(marker) != std::string::npos
                 ? path + " is an encrypted document; remove its password first"
                 : path + " is not a .docx document (it is an older binary format)";
  } else {
    return lock >= 0 ? lock : -1;
  }
  if (lock >= 0)
    ::close(lock);
  return -2;
}

// The main part the package's own relationships name; empty when there is none.
std::string MainPartOf(const Package& package) {
  std::string main_part;
  for (const Relationship& rel : package.RelationshipsOf("")) {
    if (rel.type == rel::kOfficeDocument && !rel.external)
      main_part = rel.target;
  }
  return main_part;
}

} // namespace

std::unique_ptr<DocxFile> DocxFile::Open(const std::string& path, std::string* error, Access access,
                                         const ZipLimits& limits) {
  std::string bytes;
  const int lock = TakeDocumentBytes(path, access, limits, &bytes, error);
  if (lock == -2)
    return nullptr;
  std::unique_ptr<DocxFile> file(new DocxFile());
  file->lock_fd_ = lock;
  file->access_ = access;
  file->path_ = path;
  std::string why;
  if (!file->Load(std::move(bytes), limits, &why)) {
    *error = path + ": " + why;
    return nullptr;
  }
  return file;
}

std::optional<document::Document> ReadDocumentModel(const std::string& path, ModelScope scope,
                                                    std::string* error, const ZipLimits& limits) {
  std::string bytes;
  const int lock = TakeDocumentBytes(path, Access::kRead, limits, &bytes, error);
  if (lock == -2)
    return std::nullopt;
  // Held while the parts are read, as an open reader holds it.
  struct Held {
    int fd;
    ~Held() {
      if (fd >= 0)
        ::close(fd);
    }
  } held{lock};
  Package package;
  document::Document model;
  std::string why;
  if (!package.LoadForReading(std::move(bytes), limits, &why)) {
    *error = path + ": " + why;
    return std::nullopt;
  }
  const std::string main_part = MainPartOf(package);
  if (main_part.empty())
    why = "no main document part";
  if (!package.read_error().empty())
    why = package.read_error();
  if (why.empty() && ReadModelStreamed(package, main_part, path, scope, &model, &why))
    return model;
  *error = path + ": " + why;
  return std::nullopt;
}

bool DocxFile::Load(std::string bytes, const ZipLimits& limits, std::string* error) {
  if (!package_.LoadDeferringMainPart(bytes, limits, error))
    return false;
  // The package keeps each entry's own bytes: the file's are not needed any more.
  std::string().swap(bytes);
  main_part_ = MainPartOf(package_);
  if (!main_part_.empty() && package_.Deferred(main_part_)) {
    if (!ReadStreamed(error))
      return false;
    // A body without a paragraph gets the host's own, which only a tree can hold.
    if (added_paragraph_ && !EnsureTree()) {
      *error = "no main document part";
      return false;
    }
  } else if (!AddTreeModel(error)) {
    return false;
  }
  // Protection against editing with a password that someone else set (not the forms
  // protection): the word processor opens such a document for reading only.
  const document::Protection& protection = model_.protection;
  if (protection.has_password && protection.type != document::kNoProtection &&
      protection.type != document::kAllowOnlyFormFields)
    edit_protection_ = protection.type;
  return true;
}

bool DocxFile::AddTreeModel(std::string* error) {
  xmlDoc* main = main_part_.empty() ? nullptr : package_.Xml(main_part_);
  if (!main || !IsElement(RootElement(main), ns::kW, "document")) {
    *error = "no main document part";
    return false;
  }
  Rebuild();
  // The word processor always has a last paragraph, where a seal can go; a body written
  // without one (a bare template, only an alternative-format chunk) gets it here. The part
  // keeps its stored bytes unless something else changes it.
  xmlNode* body = FirstChild(RootElement(main), ns::kW, "body");
  if (body && nodes_.paragraphs.empty()) {
    xmlNode* paragraph = xmlNewDocNode(main, RootElement(main)->ns, X("p"), nullptr);
    if (xmlNode* section = FirstChild(body, ns::kW, "sectPr"))
      xmlAddPrevSibling(section, paragraph);
    else
      xmlAddChild(body, paragraph);
    Rebuild();
  }
  return true;
}

void DocxFile::Rebuild() {
  if (!streamed_) {
    ReadModel(package_, main_part_, path_, &model_, &nodes_);
    return;
  }
  // The part was read whole before and the host wrote what changed in it since.
  std::string ignored;
  ReadStreamed(&ignored);
}

namespace {

void PutVarint(std::string* out, std::uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// A section's text as it is kept: each UTF-16 unit written as UTF-8 writes a character (so a
// byte a unit for ASCII, every unit kept as it was, lone surrogates too), then raw deflate
// without a checksum: it never leaves the process.
DocxFile::PackedText PackText(std::u16string_view text) {
  DocxFile::PackedText packed;
  packed.units = text.size();
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  // In pieces, so the text never stands beside a whole second copy of itself.
  constexpr std::size_t kPiece = 16 * 1024;
  std::string units(3 * kPiece, '\0'), out(kPiece, '\0');
  for (std::size_t start = 0;; start += kPiece) {
    const bool last = start + kPiece >= text.size();
    char* unit = units.data();
    for (const char16_t c : text.substr(std::min(start, text.size()), kPiece)) {
      if (c < 0x80) {
        *unit++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *unit++ = static_cast<char>(0xC0 | (c >> 6));
        *unit++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *unit++ = static_cast<char>(0xE0 | (c >> 12));
        *unit++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *unit++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    const std::size_t length = static_cast<std::size_t>(unit - units.data());
    packed.size += length;
    stream.next_in = reinterpret_cast<Bytef*>(units.data());
    stream.avail_in = static_cast<uInt>(length);
    int result = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.deflated.append(out.data(), out.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    if (last)
      break;
  }
  deflateEnd(&stream);
  packed.deflated.shrink_to_fit();
  return packed;
}

std::u16string UnpackText(const DocxFile::PackedText& packed) {
  std::string units(packed.size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK)
    throw std::bad_alloc();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.deflated.data()));
  stream.avail_in = static_cast<uInt>(packed.deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(units.data());
  stream.avail_out = static_cast<uInt>(units.size());
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (result != Z_STREAM_END && !(result == Z_BUF_ERROR && units.empty()))
    return {};
  std::u16string text(packed.units, u'\0');
  std::size_t at = 0;
  for (char16_t& c : text) {
    const auto lead = static_cast<unsigned char>(units[at]);
    if (lead < 0x80) {
      c = lead;
      at += 1;
    } else if (lead < 0xE0) {
      c = static_cast<char16_t>(((lead & 0x1F) << 6) | (units[at + 1] & 0x3F));
      at += 2;
    } else {
      c = static_cast<char16_t>(((lead & 0x0F) << 12) | ((units[at + 1] & 0x3F) << 6) |
                                (units[at + 2] & 0x3F));
      at += 3;
    }
  }
  return text;
}

} // namespace

bool DocxFile::ReadStreamed(std::string* error, bool texts_changed) {
  // The scanner may give up on the main part after it handed blocks over: all the attempt
  // gathered is dropped and the parser reads the part again.
  for (BodyParsing parsing : {BodyParsing::kScanWhenPlain, BodyParsing::kParserOnly}) {
    StreamedExtras extras;
    std::vector<PackedText> texts;
    std::vector<int> section_ends;
    int paragraphs = 0;
    if (texts_changed) {
      extras.section_text = [&](std::u16string text) {
        texts.push_back(PackText(text));
        section_ends.push_back(paragraphs);
      };
    }
    std::string ends;
    std::uint64_t last_end = 0;
    bool ends_known = true;
    extras.paragraph_end = [&](std::uint64_t end) {
      ++paragraphs;
      ends_known = ends_known && end > last_end;
      if (!ends_known)
        return;
      PutVarint(&ends, end - last_end);
      last_end = end;
    };
    document::Document model;
    // The bytes read for the model also tell what a new seal's run needs.
    MainPartFactsReader facts;
    package_.WatchDeferredStreams(
        [&facts](const std::string&, std::string_view piece) { facts.Feed(piece); });
    bool scanner_gave_up = false;
    const bool read = ReadModelStreamed(package_, main_part_, path_,
                                        texts_changed ? ModelScope::kAll : ModelScope::kReport,
                                        &model, error, &extras, parsing, &scanner_gave_up);
    package_.WatchDeferredStreams(nullptr);
    if (scanner_gave_up)
      continue;
    if (!read)
      return false;
    main_facts_ = std::make_unique<MainPartFacts>(facts.Finish());
    streamed_ = true;
    model_ = std::move(model);
    nodes_ = ModelNodes{};
    nodes_.seals = std::move(extras.seals);
    if (texts_changed) {
      section_texts_ = std::move(texts);
      section_ends_ = std::move(section_ends);
    }
    paragraph_ends_ = ends_known ? std::move(ends) : std::string();
    added_paragraph_ = extras.added_paragraph;
    return true;
  }
  return false;
}

bool DocxFile::EnsureTree() {
  if (!streamed_)
    return true;
  std::string ignored;
  if (!package_.ParseDeferred(main_part_, &ignored))
    return false;
  streamed_ = false;
  main_facts_.reset();
  section_texts_.clear();
  section_ends_.clear();
  paragraph_ends_.clear();
  added_paragraph_ = false;
  return AddTreeModel(&ignored);
}

std::optional<std::u16string> DocxFile::SectionText(int section) const {
  if (section < 0 || section >= static_cast<int>(model_.sections.size()))
    return std::nullopt;
  if (!streamed_)
    return model_.sections[static_cast<std::size_t>(section)].text;
  if (static_cast<std::size_t>(section) >= section_texts_.size())
    return std::u16string();
  return UnpackText(section_texts_[static_cast<std::size_t>(section)]);
}

std::uint64_t DocxFile::ParagraphEnd(int paragraph) const {
  std::uint64_t end = 0;
  std::size_t at = 0;
  for (int index = 0; index <= paragraph; ++index) {
    std::uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= paragraph_ends_.size())
        return 0;
      const auto byte = static_cast<unsigned char>(paragraph_ends_[at++]);
      delta |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80))
        break;
    }
    end += delta;
  }
  return end;
}

void DocxFile::RebuildSettings() {
  ReadModelSettings(package_, main_part_, &model_, &nodes_);
}

std::optional<std::string> DocxFile::PartBytes(const std::string& name) const {
  return package_.PartBytes(name);
}

std::vector<std::string> DocxFile::PartNames() const {
  return package_.PartNames();
}

// ---- shapes

bool DocxFile::SetShapePosition(int shape, float left, float top) {
  if (shape < 0 || shape >= static_cast<int>(model_.shapes.size()) || !EnsureTree() ||
      shape >= static_cast<int>(nodes_.shapes.size()))
    return false;
  xmlNode* node = nodes_.shapes[shape];
  if (IsElement(node, ns::kWp, "anchor"))
    MoveAnchor(node, left, top);
  else
    MoveVmlShape(node, left, top);
  package_.MarkChanged(main_part_);
  Rebuild();
  return true;
}

// ---- seals

bool DocxFile::SetSealEntity(int seal, const std::u16string& entity) {
  if (!IsSeal(seal) || !SetControlProperties(package_, nodes_.seals[seal].part,
                                             {{"VEQSealEntity", U16ToUtf8(entity)}}))
    return false;
  // Only the control's part changed, and of what the model reads from it only the entity: each
  // seal of that part takes the text as it reads back, as a full rebuild would give it.
  const std::string part = nodes_.seals[seal].part;
  std::optional<ControlPart> control = ReadControlPart(package_, part);
  for (document::SealControl& each : model_.seals) {
    if (each.part_name == part)
      each.entity = control ? control->property_bag["VEQSealEntity"] : std::u16string();
  }
  return true;
}

bool DocxFile::SetSealExtent(int seal, std::uint32_t cx, std::uint32_t cy) {
  // The drawn size lives in the main part.
  if (IsSeal(seal) && streamed_ && !EnsureTree())
    return false;
  if (!IsSeal(seal) ||
      !SetControlProperties(package_, nodes_.seals[seal].part,
                            {{"_cx", std::to_string(cx)}, {"_cy", std::to_string(cy)}}))
    return false;
  if (xmlNode* shape = nodes_.seals[seal].shape) {
    ResizeVmlShape(shape, cx * 72.0f / 2540.0f, cy * 72.0f / 2540.0f);
    package_.MarkChanged(nodes_.seals[seal].source);
  }
  Rebuild();
  return true;
}

bool DocxFile::SetSealPicture(int seal, const std::string& png) {
  if (!IsSeal(seal))
    return false;
  const SealNodes& nodes = nodes_.seals[seal];
  return ReplaceFallbackPicture(package_, nodes.source, nodes.image_rel, png);
}

int DocxFile::InsertSeal(const NewSeal& seal) {
  if (seal.paragraph < 0 || seal.paragraph >= model_.paragraph_count)
    return -1;
  const NewSealParts parts =
      AddSealParts(package_, main_part_, seal.cx, seal.cy, seal.entity, seal.fallback_png);

  // A name nobody else uses.
  std::set<std::u16string> names;
  for (const auto& s : model_.inline_shapes) {
    if (s.ole)
      names.insert(s.ole->name);
  }
  for (const auto& s : model_.shapes) {
    if (s.ole)
      names.insert(s.ole->name);
  }
  VmlControlRun control;
  control.name = seal.name;
  for (int k = 1; control.name.empty() || (seal.name.empty() && names.count(control.name)); ++k) {
    control.name = u"VEQESforWord" + Utf8ToU16(std::to_string(k));
  }
  control.control_rel = parts.control_rel;
  control.image_rel = parts.image_rel;
  control.width = seal.cx * 72.0f / 2540.0f;
  control.height = seal.cy * 72.0f / 2540.0f;
  control.floating = seal.floating;
  control.left = seal.left;
  control.top = seal.top;
  if (streamed_) {
    const int index = InsertSealStreamed(seal, parts, control);
    if (index != -2)
      return index;
  }
  if (!EnsureTree() || seal.paragraph >= static_cast<int>(nodes_.paragraphs.size()))
    return -1;
  xmlNode* run = NewVmlControlRun(package_.Xml(main_part_), control);
  xmlAddChild(nodes_.paragraphs[seal.paragraph], run);
  package_.MarkChanged(main_part_);
  Rebuild();
  for (std::size_t i = 0; i < model_.seals.size(); ++i) {
    if (model_.seals[i].part_name == parts.control_part)
      return static_cast<int>(i);
  }
  return -1;
}

int DocxFile::InsertSealStreamed(const NewSeal& seal, const NewSealParts& parts,
                                 const VmlControlRun& control) {
  constexpr int kByTree = -2;
  const std::uint64_t end = ParagraphEnd(seal.paragraph);
  std::string ignored;
  if (added_paragraph_ || end == 0)
    return kByTree;
  // Read with the model, unless the part changed since.
  MainPartFacts facts;
  if (main_facts_)
    facts = *main_facts_;
  else if (!ReadMainPartFacts(package_, main_part_, &facts, &ignored))
    return kByTree;
  if (!facts.plain)
    return kByTree;
  // The run is made as the tree would make it, in a document whose root declares what the
  // part's root declares: its elements and attributes take the same prefixes.
  XmlDocPtr scratch(xmlNewDoc(X("1.0")));
  scratch->encoding = xmlStrdup(X("UTF-8"));
  xmlNode* root = xmlNewDocNode(scratch.get(), nullptr, X("document"), nullptr);
  xmlDocSetRootElement(scratch.get(), root);
  std::set<std::string> prefixes;
  for (const auto& [prefix, uri] : facts.root_namespaces) {
    const std::string transitional = TransitionalForm(uri);
    xmlNewNs(root, X(transitional.empty() ? uri.c_str() : transitional.c_str()),
             prefix.empty() ? nullptr : X(prefix.c_str()));
    prefixes.insert(prefix);
  }
  MainPartSplice splice;
  splice.root_tag_end = facts.root_tag_end;
  splice.element_end = end;
  for (const auto& [uri, prefix] : {std::pair{ns::kW, "w"}, std::pair{ns::kV, "v"},
                                    std::pair{ns::kO, "o"}, std::pair{ns::kR, "r"}}) {
    xmlNs* found = xmlSearchNsByHref(scratch.get(), root, X(uri));
    if (found && !found->prefix)
      return kByTree; // a default namespace: the part's own prefixes are not ours to guess
    if (found)
      continue;
    // The tree declares what is missing on the root; vocabularies with a strict form are left
    // to it, as is a prefix taken for another namespace.
    if (!StrictForm(uri).empty() || prefixes.count(prefix))
      return kByTree;
    xmlNewNs(root, X(uri), X(prefix));
    splice.root_declarations += std::string(" xmlns:") + prefix + "=\"" + uri + "\"";
  }
  xmlNode* run = NewVmlControlRun(
      scratch.get(), control, FreeShapeId(facts.shape_ids, seal.floating), facts.has_frame_type);
  xmlAddChild(root, run);
  xmlBuffer* buffer = xmlBufferCreate();
  xmlNodeDump(buffer, scratch.get(), run, 0, 0);
  splice.run.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                    static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);

  std::uint64_t new_end = 0;
  std::optional<ZipEntry> entry = SpliceMainPart(package_, main_part_, splice, &new_end, &ignored);
  if (!entry)
    return kByTree;
  package_.ReplaceDeferred(main_part_, std::move(*entry));
  main_facts_.reset();
  // A floating seal adds nothing to the text and changes no other object's place: the model
  // takes it alone. An inline one stands in the text (and maybe in a field): read again.
  if (!seal.floating ||
      !AddFloatingSeal(run, seal.paragraph, end, new_end, splice.root_declarations.size()))
    ReadStreamed(&ignored, !seal.floating);
  for (std::size_t i = 0; i < model_.seals.size(); ++i) {
    if (model_.seals[i].part_name == parts.control_part)
      return static_cast<int>(i);
  }
  return -1;
}

bool DocxFile::AddFloatingSeal(xmlNode* run, int paragraph, std::uint64_t old_end,
                               std::uint64_t new_end, std::uint64_t declared) {
  // Objects are met in document order, each placed at the paragraph it stands in: the new
  // one, last in its paragraph, comes after every object placed up to it.
  auto after = [paragraph](const auto& items, int* index) {
    int last_place = -1;
    *index = 0;
    for (const auto& item : items) {
      if (item.place.paragraph < last_place)
        return false;
      last_place = item.place.paragraph;
      *index += item.place.paragraph <= paragraph;
    }
    return true;
  };
  int seal_index = 0, shape_index = 0;
  const auto section = std::upper_bound(section_ends_.begin(), section_ends_.end(), paragraph);
  if (section == section_ends_.end() || !after(model_.seals, &seal_index) ||
      !after(model_.shapes, &shape_index))
    return false;
  document::Document fragment;
  std::vector<SealNodes> places;
  ReadBodyRun(package_, main_part_, run, static_cast<int>(section - section_ends_.begin()),
              paragraph, &fragment, &places);
  if (fragment.seals.size() != 1 || fragment.shapes.size() != 1 || places.size() != 1 ||
      !fragment.inline_shapes.empty() || !fragment.fields.empty() || fragment.seals[0].shape != 0)
    return false;

  // Where the paragraphs end now: every end moved by the root's declarations, and from this
  // paragraph on by the run too; as distances, only the first one and this one's change.
  std::string ends;
  std::size_t at = 0;
  for (int index = 0; at < paragraph_ends_.size(); ++index) {
    std::uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(paragraph_ends_[at++]);
      delta |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80) || at >= paragraph_ends_.size())
        break;
    }
    if (index == 0)
      delta += declared;
    if (index == paragraph)
      delta += new_end - old_end - declared;
    PutVarint(&ends, delta);
  }
  paragraph_ends_ = std::move(ends);

  for (document::SealControl& seal : model_.seals) {
    if (seal.shape >= shape_index)
      ++seal.shape;
  }
  document::SealControl seal = std::move(fragment.seals[0]);
  seal.shape = shape_index;
  model_.seals.insert(model_.seals.begin() + seal_index, std::move(seal));
  model_.shapes.insert(model_.shapes.begin() + shape_index, std::move(fragment.shapes[0]));
  nodes_.seals.insert(nodes_.seals.begin() + seal_index, std::move(places[0]));
  return true;
}

bool DocxFile::RemoveSeal(int seal) {
  if (!IsSeal(seal) || !EnsureTree())
    return false;
  const SealNodes nodes = nodes_.seals[seal];
  RemoveVmlControl(nodes.control, nodes.run);
  package_.MarkChanged(nodes.source);
  RemoveControlParts(package_, nodes.source, nodes.part, nodes.control_rel, nodes.image_rel);
  Rebuild();
  return true;
}

// ---- protection and forms design

bool DocxFile::Protect(int type, const std::u16string& password) {
  if (type < 0 || type > 3)
    return false;
  std::string name;
  xmlDoc* settings = SettingsDoc(package_, main_part_, true, &name);
  WriteProtection(settings, type, password);
  package_.MarkChanged(name);
  RebuildSettings();
  return true;
}

bool DocxFile::CheckProtectionPassword(const std::u16string& password) const {
  return ProtectionPasswordMatches(FindSettingsDoc(package_, main_part_), password);
}

bool DocxFile::Unprotect(const std::u16string& password) {
  std::string name;
  xmlDoc* settings = SettingsDoc(package_, main_part_, false, &name);
  xmlNode* node = ProtectionNode(settings);
  if (!node)
    return true;
  if (!ProtectionPasswordMatches(settings, password))
    return false;
  RemoveNode(node);
  package_.MarkChanged(name);
  edit_protection_ = document::kNoProtection;
  RebuildSettings();
  return true;
}

void DocxFile::SetFormsDesign(bool on) {
  std::string name;
  xmlDoc* settings = SettingsDoc(package_, main_part_, on, &name);
  if (!settings)
    return;
  WriteFormsDesign(settings, on);
  package_.MarkChanged(name);
  RebuildSettings();
}

// ---- saving

bool DocxFile::Save(std::string* error) {
  return SaveAs(path_, error);
}

bool DocxFile::SaveAs(const std::string& path, std::string* error) {
  if (access_ == Access::kRead && path == path_) {
    *error = "cannot save " + path + ": it was opened for reading only";
    return false;
  }
  if (edit_protection_ != document::kNoProtection && package_.changed()) {
    const char* kind = edit_protection_ == document::kAllowOnlyComments    ? "comments only"
                       : edit_protection_ == document::kAllowOnlyRevisions ? "tracked changes only"
                                                                           : "read-only";
    *error = "cannot change " + path_ + ": it is protected against editing with a password (" +
             kind + "); remove the protection in the word processor first";
    return false;
  }
  std::vector<ZipEntry> entries = package_.EntriesToSave();
  const std::string bytes = WriteZip(entries);

  // The file the path names: through a symbolic link to its target, so the link stays.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat old_stat;
  const bool exists = ::stat(target.c_str(), &old_stat) == 0;
  if (exists) {
    // Mode bits first: the superuser passes access(), but a word processor still opens a file
    // without write bits read-only.
    if ((old_stat.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      *error = "cannot save " + path + ": the file is read-only";
      return false;
    }
    const std::size_t cut = target.rfind('/');
    const std::string owner = WordProcessorOwnerFile(
        cut == std::string::npos ? "." : target.substr(0, cut), target.substr(cut + 1));
    if (!owner.empty()) {
      *error = "cannot save " + path + ": it is open in a word processor (" + owner + ")";
      return false;
    }
    if (old_stat.st_nlink > 1) {
      *error = "cannot save " + path +
               ": the file has other hard links, which a save would split (copy it first)";
      return false;
    }
  }

  // A new file beside the target, flushed, then renamed over it. The temporary name is short
  // (a long document name still fits) and carries the process id, so a copy left by a killed
  // save is recognised and removed by the next save in that folder.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  RemoveStaleTemporaries(folder);
  std::string temp = folder + "/" + kTemporaryPrefix + std::to_string(::getpid()) + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (exists) {
    ::fchmod(fd, old_stat.st_mode & 07777);
    // Keeps the owner where the process may (a shared folder); otherwise the saver owns it.
    static_cast<void>(::fchown(fd, old_stat.st_uid, old_stat.st_gid) == 0);
  } else {
    ::fchmod(fd, 0644);
  }
  // The new file is locked before it takes the path, so no other process slips in between.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool ok = ::fcntl(fd, F_SETLK, &lock) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved_errno = errno;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    saved_errno = errno;
    ok = false;
  }
  if (ok) {
    if (lock_fd_ >= 0)
      ::close(lock_fd_);
    lock_fd_ = fd;
    access_ = Access::kWrite;
  } else {
    ::close(fd);
    ::unlink(temp.c_str());
    *error = "cannot save " + path + ": " + std::strerror(saved_errno);
    return false;
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }

  package_.Saved(std::move(entries));
  path_ = path;
  model_.full_name = Utf8ToU16(path);
  return true;
}

} // namespace veq::host::docx
