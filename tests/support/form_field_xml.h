// The runs of a legacy form field as the word processor writes them in document.xml.
#pragma once

#include <string>

namespace veq::test {

// `ff_data` goes inside <w:ffData> (name, kind, state), `code` is the field code (" FORMTEXT ")
// and `result` the text shown; an empty result leaves out the separator and the result run.
inline std::string LegacyFormFieldXml(const std::string& ff_data, const std::string& code,
                                      const std::string& result) {
  std::string xml = "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData>" + ff_data +
                    "</w:ffData></w:fldChar></w:r><w:r><w:instrText>" + code +
                    "</w:instrText></w:r>";
  if (!result.empty())
    xml += "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result + "</w:t></w:r>";
  return xml + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

} // namespace veq::test
