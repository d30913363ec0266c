#include "host/docx/docx_file.h"

#include "host/docx/drawing_shapes.h"
#include "host/docx/protection.h"
#include "host/docx/settings_part.h"
#include "host/docx/vml_shapes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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
DocxFile::~DocxFile() = default;

std::unique_ptr<DocxFile> DocxFile::Open(const std::string& path, std::string* error,
                                         const ZipLimits& limits) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error, limits.max_total))
    return nullptr;
  if (bytes.empty()) {
    *error = path + " is empty: not a zip package";
    return nullptr;
  }
  static const char kCompoundFile[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (bytes.compare(0, 8, kCompoundFile, 8) == 0) {
    static const char16_t kEncrypted[] = u"EncryptedPackage";
    std::string marker;
    for (const char16_t* c = kEncrypted; *c; ++c) {
      marker += static_cast<char>(*c);
      marker += '\0';
    }
    *error = bytes.find(marker) != std::string::npos
                 ? path + " is an encrypted document; remove its password first"
                 : path + " is not a .docx document (it is an older binary format)";
    return nullptr;
  }
  std::unique_ptr<DocxFile> file(new DocxFile());
  file->path_ = path;
  std::string why;
  if (!file->Load(bytes, limits, &why)) {
    *error = path + ": " + why;
    return nullptr;
  }
  return file;
}

bool DocxFile::Load(const std::string& bytes, const ZipLimits& limits, std::string* error) {
  if (!package_.Load(bytes, limits, error))
    return false;
  for (const Relationship& rel : package_.RelationshipsOf("")) {
    if (rel.type == rel::kOfficeDocument && !rel.external)
      main_part_ = rel.target;
  }
  xmlDoc* main = main_part_.empty() ? nullptr : package_.Xml(main_part_);
  if (!main || !IsElement(xmlDocGetRootElement(main), ns::kW, "document")) {
    *error = "no main document part";
    return false;
  }
  Rebuild();
  return true;
}

void DocxFile::Rebuild() {
  ReadModel(package_, main_part_, path_, &model_, &nodes_);
}

std::optional<std::string> DocxFile::PartBytes(const std::string& name) const {
  return package_.PartBytes(name);
}

std::vector<std::string> DocxFile::PartNames() const {
  return package_.PartNames();
}

// ---- shapes

bool DocxFile::SetShapePosition(int shape, float left, float top) {
  if (shape < 0 || shape >= static_cast<int>(nodes_.shapes.size()))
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
  Rebuild();
  return true;
}

bool DocxFile::SetSealExtent(int seal, std::uint32_t cx, std::uint32_t cy) {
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
  if (seal.paragraph < 0 || seal.paragraph >= static_cast<int>(nodes_.paragraphs.size())) {
    return -1;
  }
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

bool DocxFile::RemoveSeal(int seal) {
  if (!IsSeal(seal))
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
  Rebuild();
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
  Rebuild();
  return true;
}

void DocxFile::SetFormsDesign(bool on) {
  std::string name;
  xmlDoc* settings = SettingsDoc(package_, main_part_, on, &name);
  if (!settings)
    return;
  WriteFormsDesign(settings, on);
  package_.MarkChanged(name);
  Rebuild();
}

// ---- saving

bool DocxFile::Save(std::string* error) {
  return SaveAs(path_, error);
}

bool DocxFile::SaveAs(const std::string& path, std::string* error) {
  std::vector<ZipEntry> entries = package_.EntriesToSave();
  const std::string bytes = WriteZip(entries);

  // A new file beside the old one, flushed, then renamed over it.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/.~" + base + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat old_stat;
  ::fchmod(fd, ::stat(path.c_str(), &old_stat) == 0 ? (old_stat.st_mode & 07777) : 0644);
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    saved_errno = errno;
    ok = false;
  }
  if (!ok) {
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
